// What both sides of a Jingle session share: the session as the link's thread routes to it,
// and the negotiation on its transfer thread (stanzas sent through the link's thread, what
// arrives waited for with a bound, the reason it ends with when it fails).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hosts/xmpp/Stanzas.h"
#include "hosts/xmpp/jingle/JingleStanzas.h"
#include "hosts/xmpp/jingle/SessionChannel.h"
#include "hosts/xmpp/jingle/Socks5.h"

namespace velmora::xmpp::jingle {

class JingleTransfers;

// For each answer of the negotiation.
inline constexpr Millis kStepWait = std::chrono::seconds(30);
// For each candidate to connect and agree.
inline constexpr Millis kConnectWait = std::chrono::seconds(5);
// How often a wait looks at listeners and the cancel flag.
inline constexpr Millis kSlice = std::chrono::milliseconds(100);
inline constexpr std::uint32_t kInBandBlock = 4096;

/// A fresh random id of a session, a stream or a candidate.
std::string randomId();

// Why a session did not carry its file; pReason is the reason it ends with, null when it
// needs no session-terminate (the peer ended it, or it never began).
struct Failed {
  std::string sWhy;
  const char* pReason = "failed-transport";
};

struct Session {
  std::string sSid;
  std::string sPeer;  // the contact's full address
  std::string sSelf;  // ours, when the session began
  std::string sInitiator;
  SessionChannel channel;

  void allowInBand(const std::string& sStreamId) {
    const std::lock_guard lock(m_mutex);
    m_sInBandSid = sStreamId;
  }
  bool inBandAllowed(const std::string& sStreamId) {
    const std::lock_guard lock(m_mutex);
    return !m_sInBandSid.empty() && m_sInBandSid == sStreamId;
  }
  void expectReplace(bool bExpected) { m_bReplaceExpected = bExpected; }
  bool replaceExpected() const { return m_bReplaceExpected; }

 private:
  std::mutex m_mutex;
  std::string m_sInBandSid;
  std::atomic<bool> m_bReplaceExpected{false};
};

// One session's side of the negotiation on its transfer thread: stanzas it sends go to the
// link's thread, what arrives for it is waited for with a bound, and an event that arrives
// before it is waited for is kept for the wait that wants it.
class SessionRun {
 public:
  using Build = std::function<Stanza(xmpp_ctx_t*, const std::string& sId)>;
  using BuildTransport = std::function<Stanza(xmpp_ctx_t*)>;
  using Match = std::function<bool(const SessionEvent&)>;

  SessionRun(JingleTransfers& host, std::shared_ptr<Session> session,
             const std::atomic<bool>& bStopping)
      : m_host(host), m_session(std::move(session)), m_bStopping(bStopping) {}

  std::function<void()> idle;  // called between waits: accepting on listeners

  const Session& session() const { return *m_session; }
  Session& session() { return *m_session; }
  SessionIds ids() const;

  void send(Build build);
  /// A Jingle action of this session to the peer, with its transport (and file).
  void sendAction(const char* pAction, BuildTransport transport,
                  const std::optional<FileOffer>& file = std::nullopt);
  /// Sends the iq; its answer comes back as an event with the id returned.
  std::string sendIq(Build build);
  /// Waits for the answer to an iq sent; Failed when it is an error or does not come.
  void waitIq(const std::string& sId, const std::string& sWhat);
  JingleAction waitJingle(const std::function<bool(const JingleAction&)>& match, Millis wait,
                          const std::string& sWhat);
  /// The first event that matches within the wait; a session-terminate the match does not
  /// want, a flood or the host quitting end the wait with Failed.
  std::optional<SessionEvent> waitFor(const Match& match, Millis wait);
  void terminate(const char* pReason, const std::string& sText = {});

 private:
  std::optional<SessionEvent> takeStashed(const Match& match);
  std::string nextId() { return "jingle-" + m_session->sSid + "-" + std::to_string(++m_nIds); }

  JingleTransfers& m_host;
  std::shared_ptr<Session> m_session;
  const std::atomic<bool>& m_bStopping;
  std::deque<SessionEvent> m_stash;
  unsigned m_nIds = 0;
};

bool isTransportInfo(const JingleAction& action);
/// A transport-info that says which candidate the peer used, or that none connected.
bool isCandidateReport(const JingleAction& action);

}  // namespace velmora::xmpp::jingle
