/*
 * Keeps a client's link to an IRC server: it connects, registers, signs in by SASL if asked,
 * passes messages to the handlers and reconnects after a growing delay. Each attempt has its own
 * Link, which pending handlers share; its bOpen tells them whether it still counts, and drop ends
 * it. Lines leave through writeNext, one write at a time: the link's urgent lines first, then the
 * paced m_queue, which outlives the link and waits for ready. The handlers capture this and take
 * no locks, so the object must outlive their run on the io_context and be called from the same
 * thread.
 */
#include "hosts/irc/IrcConnection.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <asio/ssl.hpp>
#include <random>

#include "hosts/irc/OutgoingText.h"
#include "hosts/irc/Sasl.h"

namespace velmora::irc {
namespace {

using Clock = std::chrono::steady_clock;

// A server that sends this much without a line end makes async_read_until fail, and the link is
// dropped.
constexpr std::size_t kMaxReadBuffer = 64 * 1024;
constexpr auto kLongestWatchInterval = std::chrono::seconds(5);
constexpr auto kRegistrationTimeout = std::chrono::seconds(60);
// A link that stayed registered this long sets the reconnect delay back to its first value.
constexpr auto kStableLink = std::chrono::seconds(30);
constexpr auto kNickRetry = std::chrono::seconds(60);
constexpr auto kQuitGrace = std::chrono::seconds(2);
// How long services have to free the nick by REGAIN before GHOST is asked for as well.
constexpr auto kRegainWait = std::chrono::seconds(5);
// The longest host name a server shows in a prefix, for when the real one is not known.
constexpr std::size_t kLongestHost = 63;

// The nick is in use, collides with another, or is temporarily unavailable. Before registration
// these lead to the next candidate; afterwards they are ignored.
bool isNickInUse(const std::string& sCommand) {
  return sCommand == "433" || sCommand == "436" || sCommand == "437";
}

// The capability in a space-separated list, with its value after "=" (empty when it has none).
std::optional<std::string> findCapability(const std::string& sList, std::string_view sWanted) {
  std::size_t nStart = 0;
  while (nStart < sList.size()) {
    // min turns npos, for the last word, into the end of the list.
    const std::size_t nEnd = std::min(sList.find(' ', nStart), sList.size());
    const std::string_view sCap = std::string_view(sList).substr(nStart, nEnd - nStart);
    const std::size_t nEquals = sCap.find('=');
    // The whole name is compared, so "sasl" is not found in a longer name that begins with it. In
    // "account-tag sasl=PLAIN,EXTERNAL", asking for "sasl" gives "PLAIN,EXTERNAL".
    if (sCap.substr(0, nEquals) == sWanted) {
      return nEquals == std::string_view::npos ? std::string()
                                               : std::string(sCap.substr(nEquals + 1));
    }
    nStart = nEnd + 1;
  }
  return std::nullopt;
}

bool hasCapability(const std::string& sList, std::string_view sWanted) {
  return findCapability(sList, sWanted).has_value();
}

// The replies that end a SASL exchange in failure: failed, too long, aborted, already done.
bool isSaslFailure(const std::string& sCommand) {
  return sCommand == "902" || sCommand == "904" || sCommand == "905" || sCommand == "906" ||
         sCommand == "907";
}

bool isAddress(const std::string& sHost) {
  std::error_code error;
  asio::ip::make_address(sHost, error);
  return !error;
}

// A line cut to the protocol's limit, never inside a UTF-8 sequence.
std::string withinLineLimit(std::string sLine) {
  // Two bytes are left for the CR LF that writeNext appends.
  const std::size_t nMax = kLineLimit - 2;
  if (sLine.size() <= nMax) return sLine;
  // Continuation bytes look like 10xxxxxx, so the loop steps back to the byte that begins the
  // character, and that one is cut off too. If the limit falls on the third byte of a three-byte
  // character, nCut goes back by two and the character is left out whole.
  std::size_t nCut = nMax;
  while (nCut > 0 && (static_cast<unsigned char>(sLine[nCut]) & 0xC0) == 0x80) --nCut;
  sLine.resize(nCut);
  return sLine;
}

}  // namespace

// The state of one connection attempt. Handlers hold it by shared_ptr, so the stream and the
// buffers last until the last pending operation has finished, even when m_link already points to a
// newer attempt. bOpen goes from true to false once and never back.
struct IrcConnection::Link {
  Link(asio::io_context& io, asio::ssl::context& tls)
      : resolver(io), stream(io, tls), watchTimer(io) {}

  asio::ip::tcp::resolver resolver;
  asio::ssl::stream<asio::ip::tcp::socket> stream;
  asio::steady_timer watchTimer;
  bool bTls = false;
  bool bOpen = true;
  bool bRegistered = false;
  bool bReady = false;       // registered under a nick we may serve under
  bool bIdentified = false;  // signed in to services by SASL
  bool bRegaining = false;   // services were asked for the nick
  bool bGhostAsked = false;
  // Asio allows only one write operation at a time on a stream, so writeNext starts none while
  // this is set.
  bool bWriting = false;
  bool bPingSent = false;
  std::string sReadBuffer;
  // The bytes of the write in progress; they must stay unchanged until its handler runs.
  std::string sWriting;
  std::deque<std::string> urgent;  // registration, PONG, QUIT: ahead of the paced queue
  std::string sCapabilities;
  Clock::time_point started = Clock::now();
  Clock::time_point lastHeard = Clock::now();
  Clock::time_point pingSent;
  Clock::time_point registeredAt;
  Clock::time_point lastNickTry;
  Clock::time_point regainAsked;

  // Runs fn on the stream to read and write: the TLS layer or the bare socket.
  template <typename Fn>
  void withStream(Fn&& fn) {
    if (bTls) {
      fn(stream);
    } else {
      fn(stream.next_layer());
    }
  }
};

// The later initialisers read m_settings because the settings parameter has been moved from. This
// relies on m_settings being declared before the members that use it.
IrcConnection::IrcConnection(asio::io_context& io, ServerSettings settings, Handlers handlers)
    : m_io(io),
      m_settings(std::move(settings)),
      m_tls(std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client)),
      m_handlers(std::move(handlers)),
      m_retryTimer(io),
      m_paceTimer(io),
      m_pacer(m_settings.nBurst, m_settings.pace),
      m_retryDelay(m_settings.firstRetry),
      m_sNick(m_settings.sNick) {
  m_tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1);
  m_tls->set_default_verify_paths();
  // Adds to the system's certificates rather than replacing them. This overload throws when the
  // file cannot be loaded, so the constructor can throw.
  if (!m_settings.sCaFile.empty()) m_tls->load_verify_file(m_settings.sCaFile);
  m_tls->set_verify_mode(asio::ssl::verify_peer);
}

IrcConnection::~IrcConnection() = default;

void IrcConnection::status(const std::string& sText) {
  if (m_handlers.onStatus) m_handlers.onStatus(sText);
}

void IrcConnection::start() {
  if (!m_settings.sTlsCertFile.empty()) {
    // One file supplies both the certificate chain and the key. Either call throws on failure,
    // before any connection is tried.
    m_tls->use_certificate_chain_file(m_settings.sTlsCertFile);
    m_tls->use_private_key_file(m_settings.sTlsCertFile, asio::ssl::context::pem);
  }
  connect();
}

bool IrcConnection::isRegistered() const {
  // Tests bReady, not bRegistered: while services are still freeing the wanted nick, callers are
  // told that the link is not registered.
  return m_link && m_link->bReady;
}

std::size_t IrcConnection::textBudget(const std::string& sTarget) const {
  // The server puts our prefix in front of a message it relays, and that counts against the line
  // limit. Until the welcome has shown the real length, a generous estimate is used: a nick and a
  // user name of 7 characters each give 7 + 2 + 7 + 2 + 63 = 81.
  const std::size_t nPrefix = m_nPrefixLength != 0
                                  ? m_nPrefixLength
                                  : m_sNick.size() + 2 + m_settings.sUser.size() + 2 + kLongestHost;
  return privmsgTextBudget(nPrefix, sTarget);
}

std::optional<asio::ip::address> IrcConnection::localAddress() const {
  if (!m_link || !m_link->bOpen) return std::nullopt;
  std::error_code error;
  const auto endpoint = m_link->stream.next_layer().local_endpoint(error);
  if (error) return std::nullopt;
  return endpoint.address();
}

void IrcConnection::connect() {
  auto link = std::make_shared<Link>(m_io, *m_tls);
  link->bTls = m_settings.bTls;
  m_link = link;
  // Started before the first operation, so that the registration timeout also covers name lookup,
  // connecting and the TLS handshake.
  watch(link);
  status("connecting to " + m_settings.sHost + ":" + m_settings.sPort +
         (m_settings.bTls ? " (TLS)" : ""));
  link->resolver.async_resolve(
      m_settings.sHost, m_settings.sPort,
      [this, link](std::error_code error, const asio::ip::tcp::resolver::results_type& results) {
        // The link may have been dropped while the operation was pending, so each handler in this
        // chain tests bOpen before it does anything else.
        if (!link->bOpen) return;
        if (error) return drop(link, "cannot resolve " + m_settings.sHost + ": " + error.message());
        asio::async_connect(
            link->stream.next_layer(), results,
            [this, link](std::error_code connectError, const asio::ip::tcp::endpoint&) {
              if (!link->bOpen) return;
              if (connectError) return drop(link, connectError.message());
              if (!link->bTls) return onConnected(link);
              // The TLS server name extension carries host names only, not literal addresses.
              if (!isAddress(m_settings.sHost)) {
                SSL_set_tlsext_host_name(link->stream.native_handle(), m_settings.sHost.c_str());
              }
              // verify_peer alone accepts a certificate for any name that a trusted authority
              // signed; this also ties it to the configured host. It has to be set before the
              // handshake.
              link->stream.set_verify_callback(asio::ssl::host_name_verification(m_settings.sHost));
              link->stream.async_handshake(
                  asio::ssl::stream_base::client, [this, link](std::error_code handshakeError) {
                    if (!link->bOpen) return;
                    if (handshakeError) {
                      return drop(link, "TLS handshake failed: " + handshakeError.message());
                    }
                    onConnected(link);
                  });
            });
      });
}

void IrcConnection::onConnected(const std::shared_ptr<Link>& link) {
  status("connected to " + m_settings.sHost + ":" + m_settings.sPort);
  // Each new link asks for the wanted nick first, whatever the last one ended up with.
  m_nNickAttempt = 0;
  m_pacer.reset();
  // The protocol wants PASS before NICK and USER.
  if (!m_settings.sPassword.empty()) sendNow(link, formatMessage("PASS", {}, m_settings.sPassword));
  // A server that knows capabilities holds registration open from here until CAP END, which leaves
  // time for SASL before the welcome.
  sendNow(link, "CAP LS 302");
  sendNow(link, formatMessage("NICK", {nextNickCandidate()}));
  sendNow(link, formatMessage("USER", {m_settings.sUser, "0", "*"}, m_settings.sRealName));
  readNext(link);
}

void IrcConnection::readNext(const std::shared_ptr<Link>& link) {
  link->withStream([&](auto& stream) {
    // The read may take in more than one line. nLength counts up to and including the first line
    // end, so only that much is removed and the rest is there for the next call.
    asio::async_read_until(stream, asio::dynamic_buffer(link->sReadBuffer, kMaxReadBuffer), '\n',
                           [this, link](std::error_code error, std::size_t nLength) {
                             if (!link->bOpen) return;
                             if (error) {
                               return drop(link, error == asio::error::eof
                                                     ? "the server closed the connection"
                                                     : error.message());
                             }
                             const std::string sLine = link->sReadBuffer.substr(0, nLength);
                             link->sReadBuffer.erase(0, nLength);
                             handleLine(link, sLine);
                             // Handling the line may have dropped the link, for example after a
                             // failed sign-in.
                             if (link->bOpen) readNext(link);
                           });
  });
}

void IrcConnection::handleLine(const std::shared_ptr<Link>& link, const std::string& sLine) {
  link->lastHeard = Clock::now();
  // Any line proves that the server is alive, so one that is not a PONG also answers our ping.
  link->bPingSent = false;
  const auto message = parseMessage(sLine);
  if (!message) return;
  if (message->sCommand == "PING") {
    sendNow(link, formatMessage("PONG", {}, message->param(0)));
    return;
  }
  if (message->sCommand == "PONG") return;
  if (message->sCommand == "ERROR") {
    // Only reported here; the link is dropped when the read fails on the closed connection.
    status("the server says: " + message->param(0));
    return;
  }
  if (!link->bRegistered) return handleBeforeRegistration(link, *message);
  if (message->sCommand == "NICK" && message->prefix && sameNick(message->prefix->sNick, m_sNick)) {
    // Our own nick changes only when the server confirms it, whoever asked for the change. The
    // known prefix length contained the old nick, so textBudget goes back to its estimate.
    m_sNick = message->param(0);
    m_nPrefixLength = 0;
    status("now known as " + m_sNick);
    // This is how a regained nick ends the wait: the link becomes ready now rather than at the
    // welcome.
    if (!link->bReady && sameNick(m_sNick, m_settings.sNick)) return ready(link);
  } else if (isNickInUse(message->sCommand)) {
    return;  // a try to get the wanted nick back: keep the one we have
  }
  // While services free the nick, nothing is served under another.
  if (link->bReady && m_handlers.onMessage) m_handlers.onMessage(*message);
}

void IrcConnection::handleBeforeRegistration(const std::shared_ptr<Link>& link,
                                             const IrcMessage& message) {
  if (message.sCommand == "CAP") {
    handleCapabilities(link, message);
  } else if (message.sCommand == "AUTHENTICATE" || message.sCommand == "900" ||
             message.sCommand == "903" || message.sCommand == "908" ||
             isSaslFailure(message.sCommand)) {
    handleSasl(link, message);
  } else if (message.sCommand == "001") {
    registered(link, message);
  } else if (isNickInUse(message.sCommand) || message.sCommand == "432") {
    // The setting itself is replaced, so later links ask for this nick too. The attempt count
    // still goes up, so a refused first try is followed by "velmora_".
    if (message.sCommand == "432") m_settings.sNick = "velmora";  // a nick the server refuses
    ++m_nNickAttempt;
    sendNow(link, formatMessage("NICK", {nextNickCandidate()}));
  } else if (message.sCommand == "464" || message.sCommand == "465") {
    status("the server refuses us: " + message.params.back());
  }
}

void IrcConnection::handleCapabilities(const std::shared_ptr<Link>& link,
                                       const IrcMessage& message) {
  const std::string& sSub = message.param(1);
  const bool bSasl = m_settings.wantsSasl();
  if (sSub == "LS") {
    // "CAP * LS * :caps" continues on the next line; "CAP * LS :caps" is the last.
    const bool bMore = message.params.size() > 3 && message.param(2) == "*";
    link->sCapabilities += " " + message.params.back();
    // Nothing is requested until the whole list is in, since a wanted capability may stand on a
    // later line.
    if (bMore) return;
    std::string sWanted;
    // With account-tag the server names the sender's account on every message, which is the
    // identity a session owner is known by.
    if (hasCapability(link->sCapabilities, "account-tag")) sWanted = "account-tag";
    if (bSasl) {
      const auto sMechanisms = findCapability(link->sCapabilities, "sasl");
      if (!sMechanisms) return saslFailed(link, "the server offers no SASL");
      if (!offersMechanism(*sMechanisms, m_settings.saslMechanism())) {
        return saslFailed(
            link, "the server offers SASL " + *sMechanisms + ", not " + m_settings.saslMechanism());
      }
      sWanted += sWanted.empty() ? "sasl" : " sasl";
    }
    // With nothing to request, CAP END lets registration go on at once.
    sendNow(link, sWanted.empty() ? "CAP END" : "CAP REQ :" + sWanted);
  } else if (sSub == "ACK" && bSasl) {
    if (!hasCapability(message.params.back(), "sasl")) {
      return saslFailed(link, "the server did not grant SASL");
    }
    // CAP END is held back until 903 arrives, because ending the negotiation now would let
    // registration finish before the sign-in.
    sendNow(link, "AUTHENTICATE " + m_settings.saslMechanism());
  } else if (sSub == "ACK" || sSub == "NAK") {
    // A request is granted or refused as a whole, so a NAK means no SASL either.
    if (sSub == "NAK" && bSasl) return saslFailed(link, "the server refused SASL");
    sendNow(link, "CAP END");
  }
}

void IrcConnection::handleSasl(const std::shared_ptr<Link>& link, const IrcMessage& message) {
  const std::string& sCommand = message.sCommand;
  if (sCommand == "AUTHENTICATE") {
    // "+" is the empty challenge, the go-ahead that PLAIN and EXTERNAL expect.
    if (message.param(0) != "+") return saslFailed(link, "the server asked something unexpected");
    // EXTERNAL: the certificate speaks for us, the response is empty.
    const std::string sResponse =
        m_settings.sTlsCertFile.empty()
            ? plainResponse(m_settings.sSaslAccount, m_settings.sSaslPassword)
            : std::string();
    for (std::string& sLine : authenticateLines(sResponse)) sendNow(link, std::move(sLine));
  } else if (sCommand == "900") {
    status("signed in to services as " + message.param(2));
  } else if (sCommand == "903") {
    // 900 only reports the account; 903 is what counts as success. The flag later lets
    // registered() ask services for the nick.
    link->bIdentified = true;
    sendNow(link, "CAP END");
  } else if (isSaslFailure(sCommand)) {
    saslFailed(link, message.params.back());
  }
}

void IrcConnection::saslFailed(const std::shared_ptr<Link>& link, const std::string& sReason) {
  const std::string sText = "SASL " + m_settings.saslMechanism() + " sign-in failed: " + sReason;
  status(sText);
  // Before the first registration a failure is taken as final. The link is closed by hand instead
  // of through drop, which would report a disconnection and plan another try, and m_bQuitting is
  // set before the callback runs. Once a registration has succeeded, or without an onFatal
  // handler, the failure is handled like a lost link.
  if (!m_bEverRegistered && m_handlers.onFatal) {
    link->bOpen = false;  // nothing more is said on this link
    std::error_code ignored;
    link->stream.next_layer().close(ignored);
    link->watchTimer.cancel();
    m_link.reset();
    m_bQuitting = true;
    return m_handlers.onFatal(sText);
  }
  drop(link, sText);  // tried again after the back-off; nothing is served meanwhile
}

void IrcConnection::regainNick(const std::shared_ptr<Link>& link) {
  // Restarts the waits in watch, which also repeats this request as long as the nick has not come
  // back.
  link->bRegaining = true;
  link->bGhostAsked = false;
  link->regainAsked = Clock::now();
  status("the nick " + m_settings.sNick + " is held by somebody else: asking services for it");
  sendNow(link, formatMessage("PRIVMSG", {"NickServ"}, "REGAIN " + m_settings.sNick));
}

std::string IrcConnection::nextNickCandidate() {
  const std::string& sBase = m_settings.sNick;
  // For a wanted nick "abc" the candidates are abc, abc_, abc__, abc1, abc2 and so on: attempt 3
  // gives 3 - 2 = 1.
  if (m_nNickAttempt == 0) return sBase;
  if (m_nNickAttempt <= 2) return sBase + std::string(m_nNickAttempt, '_');
  return sBase + std::to_string(m_nNickAttempt - 2);
}

void IrcConnection::registered(const std::shared_ptr<Link>& link, const IrcMessage& welcome) {
  link->bRegistered = true;
  link->registeredAt = Clock::now();
  // The welcome names the nick the server really gave us.
  m_sNick = welcome.param(0);
  // Most servers greet with "... nick!user@host": the prefix they put on our messages.
  const std::string& sText = welcome.params.back();
  const std::size_t nLastBlank = sText.rfind(' ');
  const std::string sLastWord =
      nLastBlank == std::string::npos ? sText : sText.substr(nLastBlank + 1);
  // A last word "abc!user@host" gives 13. Any other form gives 0, which stands for unknown.
  m_nPrefixLength = sLastWord.starts_with(m_sNick + "!") && sLastWord.find('@') != std::string::npos
                        ? sLastWord.size()
                        : 0;
  m_bEverRegistered = true;
  // Without a sign-in there is no account to claim the nick with, so the link is served under the
  // substitute and watch tries the nick again now and then.
  if (link->bIdentified && !sameNick(m_sNick, m_settings.sNick)) return regainNick(link);
  ready(link);
}

void IrcConnection::ready(const std::shared_ptr<Link>& link) {
  // Set before onRegistered, so that isRegistered() is true in the handler and lines it sends can
  // leave. The call to writeNext then starts on what was queued while there was no ready link.
  link->bReady = true;
  link->bRegaining = false;
  status("registered as " + m_sNick + " on " + m_settings.sHost + ":" + m_settings.sPort);
  if (m_handlers.onRegistered) m_handlers.onRegistered();
  writeNext(link);
}

void IrcConnection::send(std::string sLine) {
  // Without a link the line stays in m_queue and goes out after the next registration.
  m_queue.pushOwn(withinLineLimit(std::move(sLine)));
  if (m_link) writeNext(m_link);
}

void IrcConnection::sendPrivmsg(const std::string& sTarget, const std::string& sText) {
  // In the target's own queue, so that an offer never overtakes the words that announce it.
  m_queue.pushOwn(withinLineLimit(formatMessage("PRIVMSG", {sTarget}, sText)), foldNick(sTarget));
  if (m_link) writeNext(m_link);
}

hosts::ContactQueues::Admission IrcConnection::sendNotice(const std::string& sTarget,
                                                          const std::string& sText,
                                                          std::string_view sRefusal) {
  // Unlike pushOwn, push takes a second line to use as the refusal and reports how the notice was
  // admitted. The folded nick is the key, so different spellings of one nick share a queue.
  const auto admission = m_queue.push(
      foldNick(sTarget), withinLineLimit(formatMessage("NOTICE", {sTarget}, sText)),
      formatMessage("NOTICE", {sTarget}, std::string(sRefusal.empty() ? sText : sRefusal)));
  if (m_link) writeNext(m_link);
  return admission;
}

void IrcConnection::changeNick(const std::string& sNick) {
  // Remembered even when offline, so the next link asks for it. m_sNick follows only when the
  // server confirms the change.
  m_settings.sNick = sNick;
  if (isRegistered()) send(formatMessage("NICK", {sNick}));
}

void IrcConnection::sendNoticeNow(const std::string& sTarget, const std::string& sText) {
  // Goes past the queue and the pacing, and is dropped when no link is registered. It needs only
  // bRegistered, so it also works while the nick is being regained.
  if (m_link && m_link->bRegistered) sendNow(m_link, formatMessage("NOTICE", {sTarget}, sText));
}

void IrcConnection::sendNow(const std::shared_ptr<Link>& link, std::string sLine) {
  link->urgent.push_back(withinLineLimit(std::move(sLine)));
  writeNext(link);
}

void IrcConnection::writeNext(const std::shared_ptr<Link>& link) {
  if (!link->bOpen || link->bWriting) return;
  const Clock::time_point now = Clock::now();
  if (!link->urgent.empty()) {
    // Urgent lines do not wait for a slot, but they are counted by spend below, so the paced lines
    // after them wait longer.
    link->sWriting = std::move(link->urgent.front());
    link->urgent.pop_front();
  } else if (link->bReady && link == m_link && !m_queue.empty()) {
    const Clock::time_point slot = m_pacer.nextSlot(now);
    if (slot > now) {
      // At most one pace timer is pending, however often this is called in the meantime.
      if (!m_bPaceTimerArmed) {
        m_bPaceTimerArmed = true;
        m_paceTimer.expires_at(slot);
        // By the time it fires the link may have been replaced, so the handler uses the current
        // m_link, and writeNext works out the slot afresh.
        m_paceTimer.async_wait([this](std::error_code) {
          m_bPaceTimerArmed = false;
          if (m_link) writeNext(m_link);
        });
      }
      return;
    }
    link->sWriting = std::move(*m_queue.pop());
  } else {
    return;
  }
  m_pacer.spend(now);
  link->sWriting += "\r\n";
  link->bWriting = true;
  link->withStream([&](auto& stream) {
    asio::async_write(stream, asio::buffer(link->sWriting),
                      [this, link](std::error_code error, std::size_t) {
                        link->bWriting = false;
                        if (!link->bOpen) return;
                        if (error) return drop(link, error.message());
                        // The end of one write starts the next, so the queues drain without
                        // further calls.
                        writeNext(link);
                      });
  });
}

void IrcConnection::watch(const std::shared_ptr<Link>& link) {
  // Often enough to notice a silent link well within the times the settings give.
  const auto interval = std::clamp<std::chrono::seconds>(
      m_settings.idleBeforePing / 3, std::chrono::seconds(1), kLongestWatchInterval);
  // An idle time of 60 s gives the upper bound of 5 s, 9 s gives 3 s, and 2 s gives 0, raised to 1
  // s.
  link->watchTimer.expires_after(interval);
  link->watchTimer.async_wait([this, link](std::error_code error) {
    // A cancelled wait comes back with an error and is not started again; this is how drop and
    // quit stop the watch.
    if (error || !link->bOpen) return;
    const Clock::time_point now = Clock::now();
    if (!link->bRegistered && now - link->started > kRegistrationTimeout) {
      return drop(link,
                  "no registration within " + std::to_string(kRegistrationTimeout.count()) + " s");
    }
    if (link->bPingSent && now - link->pingSent > m_settings.pingAnswerWait) {
      return drop(link, "the server stopped answering");
    }
    if (!link->bPingSent && now - link->lastHeard > m_settings.idleBeforePing) {
      link->bPingSent = true;
      link->pingSent = now;
      sendNow(link, "PING :velmora");
    }
    if (link->bRegaining && !link->bGhostAsked && now - link->regainAsked > kRegainWait) {
      // Services without REGAIN: GHOST ends the holder's connection, then the nick is taken.
      link->bGhostAsked = true;
      sendNow(link, formatMessage("PRIVMSG", {"NickServ"}, "GHOST " + m_settings.sNick));
      // Sent right behind GHOST, to take the nick before somebody else does. Measured from REGAIN,
      // this pair follows after 5 s and the next REGAIN after 60 s, at the first tick past each.
      sendNow(link, formatMessage("NICK", {m_settings.sNick}));
    }
    if (link->bRegaining && now - link->regainAsked > kNickRetry) regainNick(link);
    // For a link that serves under a substitute nick. After quit has begun, the nick is no longer
    // asked for.
    if (link->bReady && !m_bQuitting && !sameNick(m_sNick, m_settings.sNick) &&
        now - link->lastNickTry > kNickRetry) {
      link->lastNickTry = now;
      sendNow(link, formatMessage("NICK", {m_settings.sNick}));  // the wanted nick may be free now
    }
    watch(link);
  });
}

void IrcConnection::quit(const std::string& sMessage, std::function<void()> onDone) {
  // Set first, so that drop calls onDone instead of reconnecting, and a retry that is already due
  // does not connect.
  m_bQuitting = true;
  m_retryTimer.cancel();
  if (!m_link) {
    if (onDone) onDone();
    return;
  }
  m_onQuitDone = std::move(onDone);
  const std::shared_ptr<Link> link = m_link;
  sendNow(link, formatMessage("QUIT", {}, sMessage));
  // The server closes the link once it has the QUIT; do not wait on it for long.
  link->watchTimer.expires_after(kQuitGrace);
  link->watchTimer.async_wait([this, link](std::error_code error) {
    if (!error) drop(link, "quit");
  });
}

void IrcConnection::drop(const std::shared_ptr<Link>& link, const std::string& sReason) {
  // One lost connection can fail several operations; only the first call has an effect.
  if (!link->bOpen) return;
  // Cleared before the socket is closed, so that the handlers of the aborted operations return
  // without doing anything.
  link->bOpen = false;
  std::error_code ignored;
  link->stream.next_layer().close(ignored);
  link->resolver.cancel();
  link->watchTimer.cancel();
  if (link != m_link) return;
  // link must be the caller's own pointer and not m_link itself: the reset would empty it, and it
  // is read again below. The reset comes before status, so that a handler that sends something
  // finds no link and the line just waits in the queue.
  m_link.reset();
  status("disconnected from " + m_settings.sHost + ":" + m_settings.sPort + ": " + sReason);
  if (m_bQuitting) {
    // The callback is taken out of the member before it runs, so it cannot be called twice.
    if (auto onDone = std::exchange(m_onQuitDone, {})) onDone();
    return;
  }
  if (link->bRegistered && Clock::now() - link->registeredAt >= kStableLink) {
    m_retryDelay = m_settings.firstRetry;
  }
  scheduleReconnect();
}

void IrcConnection::scheduleReconnect() {
  static std::minstd_rand random(std::random_device{}());
  const auto nMillis = std::chrono::duration_cast<std::chrono::milliseconds>(m_retryDelay).count();
  const auto delay =
      std::chrono::milliseconds(nMillis + static_cast<long>(random() % (nMillis / 4 + 1)));
  // Adding 500 rounds to the nearest second, so 2400 ms is shown as 2 and 2500 ms as 3.
  status("reconnecting in " + std::to_string((delay.count() + 500) / 1000) + " s");
  m_retryTimer.expires_after(delay);
  m_retryTimer.async_wait([this](std::error_code error) {
    if (!error && !m_bQuitting) connect();
  });
  // The plain delay is doubled, without the random part, up to longestRetry; drop sets it back
  // after a stable link.
  m_retryDelay = std::min(m_retryDelay * 2, m_settings.longestRetry);
}

}  // namespace velmora::irc
