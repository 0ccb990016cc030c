// Files sent and received by Jingle File Transfer. As the sender it finds the contact's client
// that takes files (service discovery of each online resource), offers the file with its name,
// size, date and SHA-256, and carries it over SOCKS5 (candidates of this machine's addresses
// and the server's proxy) or, when no candidate connects, in band. As the receiver it takes an
// offer only from a contact that was asked for a file, once per request, within the limits of
// every received file, and keeps the file only when its SHA-256 is the one offered.
//
// The stanzas come and go on the link's thread; each session's blocking work (hashing,
// connecting, streaming) runs on a thread of the transfer pool and talks to the link's thread
// through its channel and the main queue. The sender's side is in JingleSending.cpp, the
// receiver's in JingleReceiving.cpp, and what a session's thread does on either side in
// JingleSession.h.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "hosts/common/console/Console.h"
#include "hosts/xmpp/Http.h"
#include "hosts/xmpp/TaskQueue.h"
#include "hosts/xmpp/TransferPool.h"
#include "hosts/xmpp/XmppClient.h"
#include "hosts/xmpp/jingle/JingleSettings.h"
#include "hosts/xmpp/jingle/JingleStanzas.h"

namespace velmora::xmpp::jingle {

struct Session;

class JingleTransfers {
 public:
  struct Services {
    XmppClient& client;
    TaskQueue& mainQueue;
    hosts::Console& console;
    std::function<TransferPool&()> pool;
    /// Takes the open request of a bare address (a file or listing was asked of it).
    std::function<bool(const std::string&)> takeOpenRequest;
    std::function<void(const std::string& sTo, const std::string& sBody)> sendChat;
  };

  JingleTransfers(Services services, JingleSettings settings, HttpSettings limits,
                  std::filesystem::path receivedFolder);
  ~JingleTransfers();

  /// A new link: what was learnt of the server and the contacts' clients is learnt again.
  void signedIn();
  /// Which of a contact's clients are online.
  void notePresence(xmpp_stanza_t* pPresence);
  /// A disco#info result of one of the server's items: a bytestream proxy is asked for its
  /// address.
  void noteServerItem(xmpp_stanza_t* pInfo);
  /// Takes the iqs of Jingle, in-band bytestreams and disco#info gets; false for others.
  bool handleIq(xmpp_stanza_t* pIq);
  /// Offers the file to sTo (bare, or a full address whose client is tried first).
  void sendFile(const std::string& sTo, const std::filesystem::path& path);

  // For the sessions' threads: work posted to the link's thread.
  void post(std::function<void()> work) { m_services.mainQueue.post(std::move(work)); }
  hosts::Console& console() { return m_services.console; }
  XmppClient& client() { return m_services.client; }
  const HttpSettings& limits() const { return m_limits; }
  const std::filesystem::path& receivedFolder() const { return m_receivedFolder; }
  std::vector<std::string> directAddresses() const;
  void sendChat(const std::string& sTo, const std::string& sBody) {
    m_services.sendChat(sTo, sBody);
  }
  /// Ends a session's routing once its thread is done (on the link's thread).
  void forget(const std::string& sSid);

 private:
  void routeIbb(xmpp_stanza_t* pIq, const IbbPacket& packet);
  void reply(xmpp_stanza_t* pIq);
  void replyError(xmpp_stanza_t* pIq, const char* pType, const char* pCondition);
  /// A new session in the table, its iqs routed to it from now on.
  std::shared_ptr<Session> openSession(const std::string& sSid, const std::string& sPeer,
                                       const std::string& sInitiator);

  // The receiving side (JingleReceiving.cpp).
  void takeOffer(xmpp_stanza_t* pIq, const JingleAction& offer);
  void declineOffer(const std::string& sFrom, const SessionIds& ids, const std::string& sWhy,
                    const char* pReason);
  bool startReceiving(const std::string& sFrom, const SessionIds& ids, const JingleAction& offer);

  // The sending side (JingleSending.cpp).
  /// The full address asked for first, then the contact's other clients that are online.
  std::vector<std::string> clientsToTry(const std::string& sTo);
  void sayNoClientTakesFiles(const std::string& sTo, const std::string& sName);
  void startSending(const std::string& sResource, const std::filesystem::path& path);

  Services m_services;
  JingleSettings m_settings;
  HttpSettings m_limits;
  std::filesystem::path m_receivedFolder;
  // bare -> online full addresses. Anyone may send presence, so only so many are kept: a
  // contact's own address is tried first whatever is kept here.
  std::map<std::string, std::set<std::string>> m_resources;
  std::optional<Candidate> m_proxy;
  std::map<std::string, std::shared_ptr<Session>> m_sessions;  // by Jingle session id
};

}  // namespace velmora::xmpp::jingle
