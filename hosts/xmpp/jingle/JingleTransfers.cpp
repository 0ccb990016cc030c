#include "hosts/xmpp/jingle/JingleTransfers.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <mutex>
#include <random>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/ConsoleLines.h"
#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/UploadCheck.h"
#include "hosts/xmpp/jingle/FileStream.h"
#include "hosts/xmpp/jingle/OfferCheck.h"
#include "hosts/xmpp/jingle/SessionChannel.h"
#include "hosts/xmpp/jingle/Socks5.h"

namespace velmora::xmpp::jingle {

using hosts::formatSize;
using hosts::printable;
using namespace std::chrono_literals;

namespace {

constexpr Millis kOfferWait = 120s;  // for the contact to accept or decline
constexpr Millis kStepWait = 30s;    // for each answer of the negotiation
constexpr Millis kConnectWait = 5s;  // for each candidate to connect and agree
constexpr Millis kSlice = 100ms;     // how often a wait looks at listeners and the cancel flag
constexpr std::uint32_t kInBandBlock = 4096;
constexpr std::uint32_t kLargestInBandBlock = 65535;
constexpr std::size_t kInBandWindow = 8;  // data iqs on their way before one must be answered
constexpr std::size_t kStashLimit = 64;
constexpr const char* kContentName = "file";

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

std::string dateOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  std::tm when{};
  gmtime_r(&info.st_mtime, &when);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &when);
  return buffer;
}

// Why a session did not carry its file; pReason is the reason it ends with, null when it
// needs no session-terminate (the peer ended it, or it never began).
struct Failed {
  std::string sWhy;
  const char* pReason = "failed-transport";
};

}  // namespace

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

namespace {

// One session's side of the negotiation on its transfer thread: stanzas it sends go to the
// link's thread, what arrives for it is waited for with a bound, and an event that arrives
// before it is waited for is kept for the wait that wants it.
class SessionRun {
 public:
  using Build = std::function<Stanza(xmpp_ctx_t*, const std::string& sId)>;
  using Match = std::function<bool(const SessionEvent&)>;

  SessionRun(JingleTransfers& host, std::shared_ptr<Session> session,
             const std::atomic<bool>& bStopping)
      : m_host(host), m_session(std::move(session)), m_bStopping(bStopping) {}

  std::function<void()> idle;  // called between waits: accepting on listeners

  const Session& session() const { return *m_session; }
  Session& session() { return *m_session; }
  SessionIds ids() const {
    return SessionIds{m_session->sSid, m_session->sInitiator, kContentName};
  }

  void send(Build build) {
    const std::string sId = nextId();
    m_host.post([&host = m_host, build = std::move(build), sId] {
      host.client().send(build(host.client().context(), sId));
    });
  }

  std::string sendIq(Build build) {
    const std::string sId = nextId();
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
      if (!host.client().sendIq(build(host.client().context(), sId), answer)) answer(nullptr);
    });
    return sId;
  }

  void waitIq(const std::string& sId, const std::string& sWhat) {
    const auto event = waitFor(
        [&](const SessionEvent& e) {
          return e.kind == SessionEvent::Kind::IqAnswer && e.sIqId == sId;
        },
        kStepWait);
    if (!event) throw Failed{"no answer to " + sWhat, "timeout"};
    if (!event->bIqOk) throw Failed{sWhat + " refused: " + event->sIqError, "failed-transport"};
  }

  JingleAction waitJingle(const std::function<bool(const JingleAction&)>& match, Millis wait,
                          const std::string& sWhat) {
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

  /// The first event that matches within the wait; a session-terminate the match does not
  /// want, a flood or the host quitting end the wait with Failed.
  std::optional<SessionEvent> waitFor(const Match& match, Millis wait) {
    for (auto it = m_stash.begin(); it != m_stash.end(); ++it) {
      if (match(*it)) {
        SessionEvent event = std::move(*it);
        m_stash.erase(it);
        return event;
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (m_bStopping) throw Failed{"cancelled: the host is quitting", "cancel"};
      if (m_session->channel.overflowed()) {
        throw Failed{"the contact sent faster than the stream is taken", "failed-transport"};
      }
      if (idle) idle();
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::nullopt;
      auto event = m_session->channel.pop(
          std::min<Millis>(kSlice, std::chrono::duration_cast<Millis>(deadline - now)));
      if (!event) continue;
      if (match(*event)) return event;
      if (event->kind == SessionEvent::Kind::Jingle &&
          event->jingle.sAction == "session-terminate") {
        const std::string sReason =
            event->jingle.sReason.empty() ? "no reason" : event->jingle.sReason;
        throw Failed{sReason == "decline" ? "the offer was declined"
                                          : "the contact ended the session (" + sReason + ")",
                     nullptr};
      }
      if (m_stash.size() >= kStashLimit) m_stash.pop_front();
      m_stash.push_back(std::move(*event));
    }
  }

  void terminate(const char* pReason, const std::string& sText = {}) {
    const SessionIds sessionIds = ids();
    const std::string sPeer = m_session->sPeer;
    send([sessionIds, sPeer, pReason, sText](xmpp_ctx_t* pCtx, const std::string& sId) {
      return sessionTerminate(pCtx, sId, sPeer, sessionIds, pReason, sText);
    });
  }

 private:
  std::string nextId() { return "jingle-" + m_session->sSid + "-" + std::to_string(++m_nIds); }

  JingleTransfers& m_host;
  std::shared_ptr<Session> m_session;
  const std::atomic<bool>& m_bStopping;
  std::deque<SessionEvent> m_stash;
  unsigned m_nIds = 0;
};

// The bytes of an in-band stream, in order, each block no larger than was agreed.
class InBandSource : public ByteSource {
 public:
  InBandSource(SessionRun& run, std::string sStreamId, std::uint32_t nBlockSize)
      : m_run(run), m_sStreamId(std::move(sStreamId)), m_nBlockSize(nBlockSize) {}

  Piece read(Millis wait) override {
    const auto event = m_run.waitFor(
        [&](const SessionEvent& e) {
          return e.kind == SessionEvent::Kind::Ibb && e.ibb.sSid == m_sStreamId;
        },
        wait);
    if (!event) return {Piece::Kind::Nothing, {}};
    if (event->ibb.kind == IbbPacket::Kind::Close) return {Piece::Kind::End, {}};
    if (event->ibb.kind != IbbPacket::Kind::Data) return {Piece::Kind::Nothing, {}};
    if (event->ibb.nSeq != m_nNextSeq) return {Piece::Kind::Broken, "in-band data out of order"};
    ++m_nNextSeq;
    auto bytes = fromBase64(event->ibb.sBase64);
    if (!bytes) return {Piece::Kind::Broken, "in-band data that is not base64"};
    if (bytes->size() > m_nBlockSize)
      return {Piece::Kind::Broken, "an in-band block over the agreed size"};
    return {Piece::Kind::Data, std::move(*bytes)};
  }

 private:
  SessionRun& m_run;
  std::string m_sStreamId;
  std::uint32_t m_nBlockSize;
  std::uint16_t m_nNextSeq = 0;
};

bool isTransportInfo(const JingleAction& action) {
  return action.sAction == "transport-info";
}

bool isCandidateReport(const JingleAction& action) {
  return isTransportInfo(action) &&
         (action.transport.candidateUsed || action.transport.bCandidateError);
}

// ---- The sender's side ------------------------------------------------------------------

struct Offered {
  std::vector<Candidate> candidates;
  std::vector<std::pair<std::string, std::unique_ptr<Listener>>> listeners;  // by cid
};

Offered ourCandidates(JingleTransfers& host, const std::string& sSelf,
                      const std::optional<Candidate>& proxy) {
  Offered offered;
  std::uint32_t nLocal = 65535;
  for (const std::string& sAddress : host.directAddresses()) {
    try {
      auto listener = std::make_unique<Listener>(sAddress);
      Candidate candidate{randomId(), sAddress, listener->port(), sSelf, (126u << 16) + nLocal--,
                          false};
      offered.listeners.emplace_back(candidate.sCid, std::move(listener));
      offered.candidates.push_back(std::move(candidate));
    } catch (const std::exception& error) {
      host.console().print("*** cannot offer a direct connection at " + sAddress + ": " +
                           error.what());
    }
  }
  if (proxy) {
    Candidate candidate = *proxy;
    candidate.sCid = randomId();
    candidate.nPriority = 10u << 16;
    offered.candidates.push_back(std::move(candidate));
  }
  return offered;
}

std::string sendByJingle(JingleTransfers& host, SessionRun& run, const std::filesystem::path& path,
                         std::uint64_t nSize, const std::optional<Candidate>& proxy,
                         const std::atomic<bool>& bStopping,
                         const hosts::ProgressReport& progress) {
  Session& session = run.session();
  const FileOffer file{path.filename().string(), nSize, dateOf(path),
                       sha256OfFile(path, bStopping)};
  Offered offered = ourCandidates(host, session.sSelf, proxy);
  const std::string sStreamId = randomId();
  const std::string sDestination = socks5Destination(sStreamId, session.sSelf, session.sPeer);
  bool bInBand = offered.candidates.empty();
  const SessionIds ids = run.ids();
  const std::string sPeer = session.sPeer;
  const auto inBand = [sStreamId](xmpp_ctx_t* pCtx) {
    return inBandTransport(pCtx, sStreamId, kInBandBlock);
  };
  const std::vector<Candidate> candidates = offered.candidates;
  run.waitIq(run.sendIq([=](xmpp_ctx_t* pCtx, const std::string& sId) {
    return sessionInitiate(
        pCtx, sId, sPeer, ids, file,
        bInBand ? inBand(pCtx) : socks5Transport(pCtx, sStreamId, sDestination, candidates));
  }),
             "the offer");

  // A contact that connects to a direct candidate of ours must name this session's stream.
  std::map<std::string, Socket> accepted;
  run.idle = [&] {
    for (auto& [sCid, listener] : offered.listeners) {
      if (accepted.count(sCid)) continue;
      Socket socket = listener->accept(0ms);
      if (socket.valid() && !socks5Accept(socket, sDestination, kConnectWait)) {
        accepted.emplace(sCid, std::move(socket));
      }
    }
  };
  const JingleAction accept =
      run.waitJingle([](const JingleAction& a) { return a.sAction == "session-accept"; },
                     kOfferWait, "answer to the offer");
  if (accept.transport.kind == TransportKind::InBand) bInBand = true;

  Socket stream;
  std::string sVia = "in band";
  if (!bInBand) {
    // The contact's own candidates are not tried: this host connects out only to its server.
    run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
      return jingleAction(pCtx, sId, sPeer, "transport-info", ids,
                          socks5Report(pCtx, sStreamId, "candidate-error"));
    });
    const JingleAction report = run.waitJingle(isCandidateReport, kStepWait, "candidate report");
    if (report.transport.candidateUsed) {
      const Candidate* pUsed = offeredCandidate(candidates, *report.transport.candidateUsed);
      if (!pUsed)
        throw Failed{"the contact named a candidate that was not offered", "security-error"};
      if (!pUsed->bProxy) {
        const auto deadline = std::chrono::steady_clock::now() + kConnectWait * 2;
        while (!accepted.count(pUsed->sCid) && std::chrono::steady_clock::now() < deadline) {
          run.waitFor([](const SessionEvent&) { return false; }, kSlice);
        }
        if (!accepted.count(pUsed->sCid)) {
          throw Failed{"the contact never connected to the candidate it named",
                       "connectivity-error"};
        }
        stream = std::move(accepted[pUsed->sCid]);
        sVia = "directly";
      } else {
        if (auto problem = connectTcp(pUsed->sHost, pUsed->nPort, kConnectWait, stream)) {
          throw Failed{"the proxy: " + *problem, "connectivity-error"};
        }
        if (auto problem = socks5Connect(stream, sDestination, kConnectWait)) {
          throw Failed{"the proxy: " + *problem, "connectivity-error"};
        }
        const std::string sProxy = pUsed->sJid;
        run.waitIq(run.sendIq([=](xmpp_ctx_t* pCtx, const std::string& sId) {
          return proxyActivate(pCtx, sId, sProxy, sStreamId, sPeer);
        }),
                   "the proxy's activation");
        const std::string sCid = pUsed->sCid;
        run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
          return jingleAction(pCtx, sId, sPeer, "transport-info", ids,
                              socks5Report(pCtx, sStreamId, "activated", sCid));
        });
        sVia = "through the proxy " + sProxy;
      }
    } else {
      bInBand = true;
      run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
        return jingleAction(pCtx, sId, sPeer, "transport-replace", ids, inBand(pCtx));
      });
      run.waitJingle([](const JingleAction& a) { return a.sAction == "transport-accept"; },
                     kStepWait, "acceptance of the in-band stream");
    }
  }
  run.idle = nullptr;
  offered.listeners.clear();
  accepted.clear();

  const StreamLimits limits{host.limits().limits, &bStopping};
  std::optional<std::string> problem;
  if (bInBand) {
    std::uint32_t nBlock = kInBandBlock;
    if (accept.transport.kind == TransportKind::InBand && accept.transport.nBlockSize > 0) {
      nBlock = std::min(nBlock, accept.transport.nBlockSize);
    }
    run.waitIq(run.sendIq([=](xmpp_ctx_t* pCtx, const std::string& sId) {
      return ibbOpen(pCtx, sId, sPeer, sStreamId, nBlock);
    }),
               "the in-band stream");
    std::deque<std::string> onTheirWay;
    std::uint16_t nSeq = 0;
    problem = sendStream(
        path, nSize, nBlock,
        [&](const char* pData, std::size_t nBytes) -> std::optional<std::string> {
          if (onTheirWay.size() >= kInBandWindow) {
            run.waitIq(onTheirWay.front(), "in-band data");
            onTheirWay.pop_front();
          }
          const std::string sData = toBase64(pData, nBytes);
          const std::uint16_t nThis = nSeq++;
          onTheirWay.push_back(run.sendIq([=](xmpp_ctx_t* pCtx, const std::string& sId) {
            return ibbData(pCtx, sId, sPeer, sStreamId, nThis, sData);
          }));
          return std::nullopt;
        },
        limits, progress);
    if (!problem) {
      for (const std::string& sId : onTheirWay) run.waitIq(sId, "in-band data");
      run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
        return ibbClose(pCtx, sId, sPeer, sStreamId);
      });
    }
  } else {
    const int nFd = stream.fd();
    const Millis window = std::chrono::duration_cast<Millis>(host.limits().limits.window);
    problem = sendStream(
        path, nSize, 64 * 1024,
        [&](const char* pData, std::size_t nBytes) -> std::optional<std::string> {
          if (!sendAll(nFd, pData, nBytes, window)) {
            return std::string("the stream broke or stalled");
          }
          return std::nullopt;
        },
        limits, progress);
    // The end of the stream, at once: a proxy may hold the last bytes until it sees it.
    if (!problem) ::shutdown(nFd, SHUT_WR);
  }
  if (problem) throw Failed{*problem, bStopping ? "cancel" : "failed-transport"};
  // The receiver ends the session once it has checked the file.
  try {
    const JingleAction end =
        run.waitJingle([](const JingleAction& a) { return a.sAction == "session-terminate"; },
                       kStepWait, "word that the file arrived");
    if (!end.sReason.empty() && end.sReason != "success") {
      throw Failed{"the contact's client did not keep the file (" + end.sReason + ")", nullptr};
    }
  } catch (const Failed& failed) {
    if (failed.pReason == nullptr || std::string(failed.pReason) != "timeout") throw;
    run.terminate("success");  // every byte went; the contact's client only said nothing
  }
  return sVia;
}

void runSend(JingleTransfers& host, const std::shared_ptr<Session>& session,
             const std::filesystem::path& path, std::uint64_t nSize,
             const std::optional<Candidate>& proxy, const std::atomic<bool>& bStopping) {
  SessionRun run(host, session, bStopping);
  const std::string sBare = bareOf(session->sPeer);
  const std::string sName = path.filename().string();
  const std::string sLabel = "to " + sBare + ": " + sName;
  try {
    const std::string sVia = sendByJingle(host, run, path, nSize, proxy, bStopping,
                                          hosts::consoleProgress(host.console(), sLabel, nSize));
    host.console().progress("sent by Jingle " + formatSize(nSize) + " " + printable(sLabel) + " (" +
                                printable(sVia) + ")",
                            true);
  } catch (const Failed& failed) {
    if (failed.pReason) run.terminate(failed.pReason, failed.sWhy);
    host.console().progress(
        "Jingle transfer failed " + printable(sLabel) + ": " + printable(failed.sWhy), true);
    const std::string sTo = session->sPeer;
    const std::string sLine = "The file " + sName + " was not sent: " + failed.sWhy + ".";
    host.post([&host, sTo, sLine] { host.sendChat(sTo, sLine); });
  }
  const std::string sSid = session->sSid;
  host.post([&host, sSid] { host.forget(sSid); });
}

// ---- The receiver's side ----------------------------------------------------------------

std::unique_ptr<ByteSource> acceptTransport(SessionRun& run, const JingleAction& offer,
                                            Socket& stream) {
  Session& session = run.session();
  const SessionIds ids = run.ids();
  const std::string sPeer = session.sPeer;
  const FileOffer file = *offer.file;
  const Transport& transport = offer.transport;
  if (transport.kind == TransportKind::InBand) {
    const std::uint32_t nBlock =
        transport.nBlockSize ? std::min(transport.nBlockSize, kLargestInBandBlock) : kInBandBlock;
    const std::string sStreamId = transport.sSid;
    session.allowInBand(sStreamId);
    run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
      return jingleAction(pCtx, sId, sPeer, "session-accept", ids,
                          inBandTransport(pCtx, sStreamId, nBlock), file);
    });
    return std::make_unique<InBandSource>(run, sStreamId, nBlock);
  }
  const std::string sStreamId = transport.sSid;
  run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
    return jingleAction(pCtx, sId, sPeer, "session-accept", ids,
                        socks5Transport(pCtx, sStreamId, {}, {}), file);
  });
  // Only the candidates of this offer are connected to.
  const std::string sDestination = socks5Destination(sStreamId, sPeer, session.sSelf);
  std::optional<Candidate> used;
  for (const Candidate& candidate : inTryOrder(transport.candidates)) {
    Socket socket;
    if (connectTcp(candidate.sHost, candidate.nPort, kConnectWait, socket)) continue;
    if (socks5Connect(socket, sDestination, kConnectWait)) continue;
    stream = std::move(socket);
    used = candidate;
    break;
  }
  session.expectReplace(!used);
  const std::string sCid = used ? used->sCid : std::string();
  run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
    return jingleAction(
        pCtx, sId, sPeer, "transport-info", ids,
        socks5Report(pCtx, sStreamId, sCid.empty() ? "candidate-error" : "candidate-used", sCid));
  });
  const JingleAction report = run.waitJingle(isCandidateReport, kStepWait, "candidate report");
  if (report.transport.candidateUsed) {
    // This host offers no candidates of its own: any it is said to have used were never offered.
    throw Failed{"the contact named a candidate that was not offered", "security-error"};
  }
  if (used) {
    if (used->bProxy) {
      run.waitJingle(
          [&](const JingleAction& a) {
            return isTransportInfo(a) && a.transport.activated == used->sCid;
          },
          kStepWait, "activation of the proxy's stream");
    }
    return std::make_unique<SocketSource>(stream.fd());
  }
  const JingleAction replace =
      run.waitJingle([](const JingleAction& a) { return a.sAction == "transport-replace"; },
                     kStepWait, "in-band stream after no candidate connected");
  session.expectReplace(false);
  const std::uint32_t nBlock = replace.transport.nBlockSize
                                   ? std::min(replace.transport.nBlockSize, kLargestInBandBlock)
                                   : kInBandBlock;
  const std::string sInBandId = replace.transport.sSid;
  session.allowInBand(sInBandId);
  run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
    return jingleAction(pCtx, sId, sPeer, "transport-accept", ids,
                        inBandTransport(pCtx, sInBandId, nBlock));
  });
  return std::make_unique<InBandSource>(run, sInBandId, nBlock);
}

void runReceive(JingleTransfers& host, const std::shared_ptr<Session>& session,
                const JingleAction& offer, const std::atomic<bool>& bStopping) {
  SessionRun run(host, session, bStopping);
  const std::string sName = hosts::safeFileName(offer.file->sName);
  const std::string sLabel = "from " + bareOf(session->sPeer) + ": " + sName;
  try {
    hosts::ReceivedFile file(host.receivedFolder());
    Socket stream;
    const std::unique_ptr<ByteSource> source = acceptTransport(run, offer, stream);
    const auto problem =
        receiveStream(*source, file, DeclaredFile{offer.file->nSize, offer.file->sSha256},
                      StreamLimits{host.limits().limits, &bStopping},
                      hosts::consoleProgress(host.console(), sLabel, offer.file->nSize));
    if (problem) {
      throw Failed{*problem, bStopping                                       ? "cancel"
                             : problem->find("SHA-256") != std::string::npos ? "media-error"
                                                                             : "failed-transport"};
    }
    const std::filesystem::path saved = file.keepAs(sName);
    run.terminate("success");
    host.console().progress("received " + formatSize(offer.file->nSize) + " " + printable(sLabel) +
                                " saved as " + saved.string(),
                            true);
  } catch (const Failed& failed) {
    if (failed.pReason) run.terminate(failed.pReason, failed.sWhy);
    host.console().progress("download failed " + printable(sLabel) + ": " + printable(failed.sWhy),
                            true);
  } catch (const std::exception& error) {
    run.terminate("failed-application", error.what());
    host.console().progress("download failed " + printable(sLabel) + ": " + error.what(), true);
  }
  const std::string sSid = session->sSid;
  host.post([&host, sSid] { host.forget(sSid); });
}

}  // namespace

// ---- On the link's thread ---------------------------------------------------------------

JingleTransfers::JingleTransfers(Services services, JingleSettings settings, HttpSettings limits,
                                 std::filesystem::path receivedFolder)
    : m_services(std::move(services)),
      m_settings(std::move(settings)),
      m_limits(std::move(limits)),
      m_receivedFolder(std::move(receivedFolder)) {}

JingleTransfers::~JingleTransfers() = default;

std::vector<std::string> JingleTransfers::directAddresses() const {
  return m_settings.directAddresses ? *m_settings.directAddresses : interfaceAddresses();
}

void JingleTransfers::signedIn() {
  m_resources.clear();
  m_proxy.reset();
}

void JingleTransfers::notePresence(xmpp_stanza_t* pPresence) {
  const auto jid = parseJid(attribute(pPresence, "from"));
  if (!jid || jid->sResource.empty()) return;
  const std::string sType = attribute(pPresence, "type");
  auto& resources = m_resources[jid->bare()];
  if (sType.empty()) {
    resources.insert(jid->full());
  } else if (sType == "unavailable" || sType == "error") {
    resources.erase(jid->full());
  }
}

void JingleTransfers::noteServerItem(xmpp_stanza_t* pInfo) {
  if (!readDiscoInfo(pInfo).bProxy || m_proxy) return;
  const std::string sProxy = attribute(pInfo, "from");
  m_services.client.sendIq(iqQuery(m_services.client.context(), "get", m_services.client.newId(),
                                   sProxy, "query", ns::kBytestreams),
                           [this](xmpp_stanza_t* pResult) {
                             if (!pResult || m_proxy) return;
                             if (auto streamhost = readStreamhost(pResult)) {
                               m_proxy = std::move(*streamhost);
                               m_services.console.print("*** bytestream proxy " +
                                                        printable(m_proxy->sJid) + " at " +
                                                        printable(m_proxy->sHost) + ":" +
                                                        std::to_string(m_proxy->nPort));
                             }
                           });
}

void JingleTransfers::reply(xmpp_stanza_t* pIq) {
  Stanza result(xmpp_stanza_reply(pIq));
  xmpp_stanza_set_type(result.get(), "result");
  m_services.client.send(result);
}

void JingleTransfers::replyError(xmpp_stanza_t* pIq, const char* pType, const char* pCondition) {
  m_services.client.send(Stanza(xmpp_stanza_reply_error(pIq, pType, pCondition, nullptr)));
}

bool JingleTransfers::handleIq(xmpp_stanza_t* pIq) {
  const std::string sType = attribute(pIq, "type");
  const std::string sFrom = attribute(pIq, "from");
  if (sType == "get" &&
      xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ::velmora::xmpp::ns::kDiscoInfo)) {
    m_services.client.send(discoInfoReply(pIq, advertisedFeatures()));
    return true;
  }
  if (sType != "set") return false;
  if (auto packet = readIbb(pIq)) {
    routeIbb(pIq, *packet);
    return true;
  }
  const auto action = readJingle(pIq);
  if (!action) return false;
  if (action->sAction == "session-initiate") {
    takeOffer(pIq, *action);
    return true;
  }
  const auto found = m_sessions.find(action->sSid);
  if (found == m_sessions.end() || found->second->sPeer != sFrom) {
    replyError(pIq, "cancel", "item-not-found");
    return true;
  }
  Session& session = *found->second;
  if (action->sAction == "transport-replace" &&
      (!session.replaceExpected() || action->transport.kind != TransportKind::InBand)) {
    m_services.console.print("*** refused a change of transport from " + printable(sFrom) +
                             ": a transport nobody asked for");
    replyError(pIq, "cancel", "not-acceptable");
    return true;
  }
  SessionEvent event;
  event.kind = SessionEvent::Kind::Jingle;
  event.jingle = *action;
  if (!session.channel.push(std::move(event))) {
    replyError(pIq, "wait", "resource-constraint");
    return true;
  }
  reply(pIq);
  return true;
}

void JingleTransfers::routeIbb(xmpp_stanza_t* pIq, const IbbPacket& packet) {
  const std::string sFrom = attribute(pIq, "from");
  for (auto& [sSid, session] : m_sessions) {
    if (session->sPeer != sFrom || !session->inBandAllowed(packet.sSid)) continue;
    SessionEvent event;
    event.kind = SessionEvent::Kind::Ibb;
    event.ibb = packet;
    if (!session->channel.push(std::move(event))) {
      replyError(pIq, "wait", "resource-constraint");
      return;
    }
    reply(pIq);
    return;
  }
  if (packet.kind == IbbPacket::Kind::Open) {
    m_services.console.print("*** refused an in-band stream from " + printable(sFrom) +
                             ": nobody asked for it");
  }
  replyError(pIq, "cancel",
             packet.kind == IbbPacket::Kind::Open ? "not-acceptable" : "item-not-found");
}

void JingleTransfers::takeOffer(xmpp_stanza_t* pIq, const JingleAction& offer) {
  const std::string sFrom = attribute(pIq, "from");
  const auto jid = parseJid(sFrom);
  const std::string sShown = printable(bareOf(sFrom));
  if (!jid || jid->sResource.empty() || offer.sSid.empty() || m_sessions.count(offer.sSid)) {
    replyError(pIq, "modify", "bad-request");
    return;
  }
  reply(pIq);
  const SessionIds ids{offer.sSid, offer.sInitiator.empty() ? sFrom : offer.sInitiator,
                       offer.sContentName};
  const auto refuse = [&](const std::string& sWhy, const char* pReason) {
    m_services.console.print("*** refused the file offered by " + sShown + ": " + sWhy);
    m_services.client.send(sessionTerminate(m_services.client.context(), m_services.client.newId(),
                                            sFrom, ids, pReason, sWhy));
  };
  if (!m_services.takeOpenRequest(jid->bare())) {
    return refuse("no file was asked of " + sShown, "decline");
  }
  const bool bRoom = offer.file && hosts::hasRoomFor(m_receivedFolder, offer.file->nSize);
  if (auto refusal = refuseOffer(offer, m_limits.limits, bRoom)) {
    return refuse(refusal->sWhy, refusal->pReason);
  }
  auto session = std::make_shared<Session>();
  session->sSid = offer.sSid;
  session->sPeer = sFrom;
  session->sSelf = m_services.client.boundJid();
  session->sInitiator = ids.sInitiator;
  TransferPool& pool = m_services.pool();
  m_sessions[offer.sSid] = session;
  const bool bStarted = pool.tryStart(
      [this, session, offer, pStopping = &pool.stopping()] {
        runReceive(*this, session, offer, *pStopping);
      },
      [this, session](const std::string& sWhat) {
        m_services.console.print("*** the Jingle transfer from " + printable(session->sPeer) +
                                 " failed: " + sWhat);
        const std::string sSid = session->sSid;
        post([this, sSid] { forget(sSid); });
      });
  if (!bStarted) {
    m_sessions.erase(offer.sSid);
    refuse(hosts::atTransferLimit(m_limits.limits) + "; ask for it again later", "busy");
  }
}

void JingleTransfers::sendFile(const std::string& sTo, const std::filesystem::path& path) {
  const std::string sBare = bareOf(sTo);
  const std::string sShown = printable(sBare);
  const std::string sName = path.filename().string();
  std::vector<std::string> resources;
  if (const auto jid = parseJid(sTo); jid && !jid->sResource.empty()) resources.push_back(sTo);
  for (const std::string& sFull : m_resources[sBare]) {
    if (sFull != sTo) resources.push_back(sFull);
  }
  const auto nobody = [this, sTo, sShown, sName] {
    m_services.console.print("*** cannot send " + printable(sName) + " to " + sShown +
                             ": no client of theirs that is online takes files by Jingle");
    m_services.sendChat(sTo, "The file " + sName +
                                 " cannot be sent: none of your clients that are online takes "
                                 "files by Jingle, and it cannot go by upload.");
  };
  if (resources.empty()) return nobody();
  // Each client is asked what it takes; the first (in the order asked) that takes files gets it.
  struct Asking {
    std::vector<std::string> resources;
    std::vector<std::optional<bool>> answers;
    bool bDone = false;
  };
  auto asking = std::make_shared<Asking>();
  asking->resources = resources;
  asking->answers.resize(resources.size());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    auto settle = [this, asking, i, path, nobody](xmpp_stanza_t* pResult) {
      const char* pType = pResult ? xmpp_stanza_get_type(pResult) : nullptr;
      asking->answers[i] =
          pType && std::string(pType) == "result" && takesJingleFiles(readDiscoInfo(pResult));
      if (asking->bDone) return;
      for (std::size_t j = 0; j < asking->answers.size(); ++j) {
        if (!asking->answers[j]) return;  // an earlier client has not answered yet
        if (*asking->answers[j]) {
          asking->bDone = true;
          return startSending(asking->resources[j], path);
        }
      }
      asking->bDone = true;
      nobody();
    };
    if (!m_services.client.sendIq(
            iqQuery(m_services.client.context(), "get", m_services.client.newId(), resources[i],
                    "query", ::velmora::xmpp::ns::kDiscoInfo),
            settle)) {
      settle(nullptr);
    }
  }
}

void JingleTransfers::startSending(const std::string& sResource,
                                   const std::filesystem::path& path) {
  const std::string sName = path.filename().string();
  std::error_code error;
  const std::uint64_t nSize = std::filesystem::file_size(path, error);
  if (error) {
    m_services.console.print("*** cannot send " + printable(sName) + ": " + error.message());
    m_services.sendChat(sResource, std::string(hosts::kFileCannotBeSent));
    return;
  }
  auto session = std::make_shared<Session>();
  session->sSid = randomId();
  session->sPeer = sResource;
  session->sSelf = m_services.client.boundJid();
  session->sInitiator = session->sSelf;
  TransferPool& pool = m_services.pool();
  m_sessions[session->sSid] = session;
  const bool bStarted = pool.tryStart(
      [this, session, path, nSize, proxy = m_proxy, pStopping = &pool.stopping()] {
        runSend(*this, session, path, nSize, proxy, *pStopping);
      },
      [this, session, sName](const std::string& sWhat) {
        m_services.console.print("*** Jingle transfer failed to " + printable(session->sPeer) +
                                 ": " + printable(sName) + ": " + sWhat);
        const std::string sSid = session->sSid;
        const std::string sTo = session->sPeer;
        post([this, sSid, sTo] {
          m_services.sendChat(sTo, std::string(hosts::kFileCannotBeSent));
          forget(sSid);
        });
      });
  if (!bStarted) {
    m_sessions.erase(session->sSid);
    const UploadRefusal refusal = refuseBusyUpload(sName, m_limits.limits);
    m_services.console.print("*** " + refusal.sForUser);
    m_services.sendChat(sResource, refusal.sForContact);
  }
}

void JingleTransfers::forget(const std::string& sSid) {
  m_sessions.erase(sSid);
}

}  // namespace velmora::xmpp::jingle
