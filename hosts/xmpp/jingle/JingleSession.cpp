/*
 * Runs one session's talk with a contact from its transfer thread. Outgoing stanzas are posted as
 * tasks and built inside them, because building needs the client's context; iq answers and the
 * peer's actions come back as events in the session's channel. A wait looks through m_stash first,
 * then pops the channel and stashes what it did not want for a later wait. Failures leave as a
 * thrown Failed, whose pReason says how the session is to be ended.
 */
#include "hosts/xmpp/jingle/JingleSession.h"

#include <random>

#include "hosts/xmpp/jingle/JingleTransfers.h"

namespace velmora::xmpp::jingle {

namespace {

constexpr std::size_t kStashLimit = 64;
constexpr const char* kContentName = "file";

// A session-terminate the wait did not ask for ends the session.
void throwIfEnded(const SessionEvent& event) {
  if (event.kind != SessionEvent::Kind::Jingle || event.jingle.sAction != "session-terminate") {
    return;
  }
  const std::string sReason = event.jingle.sReason.empty() ? "no reason" : event.jingle.sReason;
  // The null pReason tells the catcher that no session-terminate is due, since the peer has
  // already sent one.
  throw Failed{sReason == "decline" ? "the offer was declined"
                                    : "the contact ended the session (" + sReason + ")",
               nullptr};
}

}  // namespace

// Calls share one generator, so the lock is held while drawing. kAlphabet has 36 characters plus a
// closing null, which the remainder by 36 cannot reach.
std::string randomId() {
  static std::mutex mutex;
  static std::random_device device;
  static std::mt19937_64 generator(device());
  const std::lock_guard lock(mutex);
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string sId;
  for (int i = 0; i < 20; ++i) sId += kAlphabet[generator() % 36];
  return sId;
}

SessionIds SessionRun::ids() const {
  return SessionIds{m_session->sSid, m_session->sInitiator, kContentName};
}

void SessionRun::send(Build build) {
  const std::string sId = nextId();
  m_host.post([&host = m_host, build = std::move(build), sId] {
    host.client().send(build(host.client().context(), sId));
  });
}

void SessionRun::sendAction(const char* pAction, BuildTransport transport,
                            const std::optional<FileOffer>& file) {
  // The task runs later, so the peer and ids are copied into it; pAction stays a bare pointer and
  // must outlive the task, as a string literal does.
  send([sPeer = m_session->sPeer, ids = ids(), pAction, transport = std::move(transport), file](
           xmpp_ctx_t* pCtx, const std::string& sId) {
    return jingleAction(pCtx, sId, sPeer, pAction, ids, transport(pCtx), file);
  });
}

std::string SessionRun::sendIq(Build build) {
  const std::string sId = nextId();
  // The answer holds the session by shared_ptr, so one that arrives after this run is gone still
  // has a channel to go to.
  m_host.post([&host = m_host, session = m_session, build = std::move(build), sId] {
    auto answer = [session, sId](xmpp_stanza_t* pResult) {
      SessionEvent event;
      event.kind = SessionEvent::Kind::IqAnswer;
      event.sIqId = sId;
      const char* pType = pResult ? xmpp_stanza_get_type(pResult) : nullptr;
      event.bIqOk = pType && std::string(pType) == "result";
      event.sIqError = pResult ? errorText(pResult) : "the link was lost";
      session->channel.push(std::move(event));
    };
    // A stanza that could not be sent is answered with null at once, so waitIq fails with "the
    // link was lost" instead of sitting out kStepWait.
    if (!host.client().sendIq(build(host.client().context(), sId), answer)) answer(nullptr);
  });
  return sId;
}

void SessionRun::waitIq(const std::string& sId, const std::string& sWhat) {
  const auto event = waitFor(
      [&](const SessionEvent& e) {
        return e.kind == SessionEvent::Kind::IqAnswer && e.sIqId == sId;
      },
      kStepWait);
  if (!event) throw Failed{"no answer to " + sWhat, "timeout"};
  if (!event->bIqOk) throw Failed{sWhat + " refused: " + event->sIqError, "failed-transport"};
}

JingleAction SessionRun::waitJingle(const std::function<bool(const JingleAction&)>& match,
                                    Millis wait, const std::string& sWhat) {
  const auto event = waitFor(
      [&](const SessionEvent& e) {
        return e.kind == SessionEvent::Kind::Jingle && match(e.jingle);
      },
      wait);
  if (!event) {
    throw Failed{
        "no " + sWhat + " within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s",
        "timeout"};
  }
  return event->jingle;
}

std::optional<SessionEvent> SessionRun::waitFor(const Match& match, Millis wait) {
  if (auto stashed = takeStashed(match)) return stashed;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (m_bStopping) throw Failed{"cancelled: the host is quitting", "cancel"};
    if (m_session->channel.overflowed()) {
      throw Failed{"the contact sent faster than the stream is taken", "failed-transport"};
    }
    if (idle) idle();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // The pop is capped at kSlice so that the cancel flag and idle get their turn: with 5 s left
    // it waits 100 ms, with 30 ms left only 30.
    auto event = m_session->channel.pop(
        std::min<Millis>(kSlice, std::chrono::duration_cast<Millis>(deadline - now)));
    if (!event) continue;
    // The match comes before throwIfEnded, so a wait that asks for a session-terminate receives it
    // as an event.
    if (match(*event)) return event;
    throwIfEnded(*event);
    // With 64 events held, the oldest is dropped to make room for the new one.
    if (m_stash.size() >= kStashLimit) m_stash.pop_front();
    m_stash.push_back(std::move(*event));
  }
}

std::optional<SessionEvent> SessionRun::takeStashed(const Match& match) {
  for (auto it = m_stash.begin(); it != m_stash.end(); ++it) {
    if (match(*it)) {
      SessionEvent event = std::move(*it);
      m_stash.erase(it);
      return event;
    }
  }
  return std::nullopt;
}

void SessionRun::terminate(const char* pReason, const std::string& sText) {
  send([sessionIds = ids(), sPeer = m_session->sPeer, pReason, sText](xmpp_ctx_t* pCtx,
                                                                      const std::string& sId) {
    return sessionTerminate(pCtx, sId, sPeer, sessionIds, pReason, sText);
  });
}

bool isTransportInfo(const JingleAction& action) {
  return action.sAction == "transport-info";
}

bool isCandidateReport(const JingleAction& action) {
  return isTransportInfo(action) &&
         (action.transport.candidateUsed || action.transport.bCandidateError);
}

}  // namespace velmora::xmpp::jingle
