// One client connection to an IRC network that keeps itself up: it connects (plain, or TLS
// checked against the system's certificate store), signs in to services first when asked
// (SASL PLAIN or EXTERNAL, and then serves only signed in and under its own nick, which it asks
// services for when somebody holds it), registers a nick (another one when that is taken), answers
// PING, watches the link with PINGs of its own, and when the link drops it connects again after a
// growing pause. Lines to send wait in a bounded queue per contact, taken in turn and paced so
// the server's flood control never holds them back; lines queued while the link is down go out
// after the next registration.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/console/ContactQueues.h"
#include "hosts/irc/FloodPacer.h"
#include "hosts/irc/IrcMessage.h"

namespace asio::ssl {
class context;
}

namespace velmora::irc {

struct ServerSettings {
  std::string sHost = "127.0.0.1";
  std::string sPort = "6667";
  bool bTls = false;
  std::string sCaFile;       // more trusted certificates, besides the system's store
  std::string sPassword;     // the server password (PASS), if the server wants one
  std::string sTlsCertFile;  // a client certificate (and its key) in PEM; with it SASL EXTERNAL
  std::string sSaslAccount;  // SASL PLAIN with this account and password
  std::string sSaslPassword;
  std::string sNick = "velmora";
  std::string sUser = "velmora";
  std::string sRealName = "Velmora IRC host";
  std::size_t nBurst = 5;
  std::chrono::milliseconds pace{500};
  std::chrono::seconds idleBeforePing{90};
  std::chrono::seconds pingAnswerWait{60};
  std::chrono::seconds firstRetry{1};
  std::chrono::seconds longestRetry{60};

  /// The host signs in to services before it registers, and never serves unidentified.
  bool wantsSasl() const { return !sTlsCertFile.empty() || !sSaslAccount.empty(); }
  std::string saslMechanism() const { return sTlsCertFile.empty() ? "PLAIN" : "EXTERNAL"; }
};

class IrcConnection {
 public:
  struct Handlers {
    std::function<void()> onRegistered;  // after every registration, the first and each later one
    std::function<void(const IrcMessage&)> onMessage;  // each message once registered
    std::function<void(const std::string&)> onStatus;  // connection events, for the user
    // Signing in to services failed before the host ever served: it cannot go on as asked.
    // (Later failures are retried with the back-off.)
    std::function<void(const std::string&)> onFatal;
  };

  IrcConnection(asio::io_context& io, ServerSettings settings, Handlers handlers);
  ~IrcConnection();
  IrcConnection(const IrcConnection&) = delete;
  IrcConnection& operator=(const IrcConnection&) = delete;

  /// Connects. Raises std::system_error when the client certificate cannot be loaded.
  void start();
  /// Says goodbye to the server and stays disconnected; onDone runs once the link is closed.
  void quit(const std::string& sMessage, std::function<void()> onDone);

  /// Queues a line of the host's own (without its line end) to go out paced.
  void send(std::string sLine);
  /// Queues a PRIVMSG of the host's own (chat, a request, a DCC offer): never refused.
  void sendPrivmsg(const std::string& sTarget, const std::string& sText);
  /// Queues an automatic answer to a nick in that nick's own queue; when the queue is full the
  /// nick is sent sRefusal instead, once, and nothing more until its queue drains.
  hosts::ContactQueues::Admission sendNotice(const std::string& sTarget, const std::string& sText,
                                             std::string_view sRefusal = {});
  void changeNick(const std::string& sNick);

  bool isRegistered() const;
  const std::string& nick() const { return m_sNick; }
  /// Sends a NOTICE ahead of the paced queue: the one line the host says as it leaves.
  void sendNoticeNow(const std::string& sTarget, const std::string& sText);
  /// The bytes a PRIVMSG text to sTarget may take.
  std::size_t textBudget(const std::string& sTarget) const;
  /// The local address of the link to the server, what a DCC offer advertises by default.
  std::optional<asio::ip::address> localAddress() const;

 private:
  struct Link;

  void connect();
  void onConnected(const std::shared_ptr<Link>& link);
  void readNext(const std::shared_ptr<Link>& link);
  void handleLine(const std::shared_ptr<Link>& link, const std::string& sLine);
  void handleBeforeRegistration(const std::shared_ptr<Link>& link, const IrcMessage& message);
  void registered(const std::shared_ptr<Link>& link, const IrcMessage& welcome);
  /// Registered under the wanted nick (or any nick when not signed in): serving begins.
  void ready(const std::shared_ptr<Link>& link);
  void handleCapabilities(const std::shared_ptr<Link>& link, const IrcMessage& message);
  void handleSasl(const std::shared_ptr<Link>& link, const IrcMessage& message);
  void saslFailed(const std::shared_ptr<Link>& link, const std::string& sReason);
  /// The nick is held by somebody else: services are asked to free it for our account.
  void regainNick(const std::shared_ptr<Link>& link);
  void sendNow(const std::shared_ptr<Link>& link, std::string sLine);
  void pump();
  void writeNext(const std::shared_ptr<Link>& link);
  void drop(const std::shared_ptr<Link>& link, const std::string& sReason);
  void scheduleReconnect();
  void watch(const std::shared_ptr<Link>& link);
  void status(const std::string& sText);
  std::string nextNickCandidate();

  asio::io_context& m_io;
  ServerSettings m_settings;
  std::unique_ptr<asio::ssl::context> m_tls;
  Handlers m_handlers;
  std::shared_ptr<Link> m_link;
  asio::steady_timer m_retryTimer;
  asio::steady_timer m_paceTimer;
  bool m_bPaceTimerArmed = false;
  hosts::ContactQueues m_queue;  // paced lines, kept across links
  FloodPacer m_pacer;
  std::chrono::seconds m_retryDelay;
  bool m_bQuitting = false;
  std::function<void()> m_onQuitDone;
  std::string m_sNick;
  bool m_bEverRegistered = false;
  std::size_t m_nNickAttempt = 0;
  std::size_t m_nPrefixLength = 0;
};

}  // namespace velmora::irc
