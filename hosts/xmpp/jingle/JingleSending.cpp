// The sender's side of Jingle File Transfer: the contact's client that takes files is found
// (service discovery of each online resource), the file is offered with its name, size, date
// and SHA-256, and carried over SOCKS5 (candidates of this machine's addresses and the server's
// proxy) or, when no candidate connects, in band.
#include <sys/socket.h>
#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <map>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/ConsoleLines.h"
#include "hosts/common/console/ProgressBar.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/UploadCheck.h"
#include "hosts/xmpp/jingle/FileStream.h"
#include "hosts/xmpp/jingle/JingleSession.h"
#include "hosts/xmpp/jingle/JingleTransfers.h"
#include "hosts/xmpp/jingle/OfferCheck.h"

namespace velmora::xmpp::jingle {

using hosts::formatSize;
using hosts::printable;
using namespace std::chrono_literals;

namespace {

constexpr Millis kOfferWait = 120s;       // for the contact to accept or decline
constexpr std::size_t kInBandWindow = 8;  // data iqs on their way before one must be answered
constexpr std::size_t kSocketBlock = 64 * 1024;

// Gives the file's modification time in UTC, so a time of 0 reads "1970-01-01T00:00:00Z". When the
// file cannot be examined the text is empty, and the offer goes on without failing here.
std::string dateOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  std::tm when{};
  gmtime_r(&info.st_mtime, &when);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &when);
  return buffer;
}

// A direct candidate and its listener share a cid, which is how a connection is later matched to
// the candidate the contact names. The proxy has a candidate but no listener.
struct Offered {
  std::vector<Candidate> candidates;
  std::vector<std::pair<std::string, std::unique_ptr<Listener>>> listeners;  // by cid
};

// Opens a listener for each direct address. An address that cannot be listened on is reported and
// left out, so the result may hold fewer candidates than addresses, or none at all.
Offered ourCandidates(JingleTransfers& host, const std::string& sSelf,
                      const std::optional<Candidate>& proxy) {
  Offered offered;
  // Counts down so that earlier addresses rank higher: the first gets 126 * 65536 + 65535 =
  // 8323071, the next 8323070. The listener is made before the number is used, so a failed address
  // takes none.
  std::uint32_t nLocal = 65535;
  for (const std::string& sAddress : host.directAddresses()) {
    try {
      auto listener = std::make_unique<Listener>(sAddress);
      Candidate candidate{randomId(), sAddress, listener->port(), sSelf, (126u << 16) + nLocal--,
                          false};
      // Copies the cid before the candidate is moved away on the next line.
      offered.listeners.emplace_back(candidate.sCid, std::move(listener));
      offered.candidates.push_back(std::move(candidate));
    } catch (const std::exception& error) {
      host.console().print("*** cannot offer a direct connection at " + sAddress + ": " +
                           error.what());
    }
  }
  if (proxy) {
    Candidate candidate = *proxy;
    // The proxy is shared by all sessions, so this offer's copy gets a cid of its own. Its
    // priority, 10 * 65536 = 655360, lies below every direct candidate's.
    candidate.sCid = randomId();
    candidate.nPriority = 10u << 16;
    offered.candidates.push_back(std::move(candidate));
  }
  return offered;
}

bool isAction(const JingleAction& action, const char* pAction) {
  return action.sAction == pAction;
}

// The in-band block: ours, or the smaller one the contact's client accepted an in-band offer with.
std::uint32_t blockAccepted(const JingleAction& accept) {
  // A SOCKS5 acceptance says nothing about blocks, so a session that later falls back to in band
  // uses the size named in its transport-replace. An in-band acceptance can only lower the size,
  // never raise it.
  if (accept.transport.kind != TransportKind::InBand || accept.transport.nBlockSize == 0) {
    return kInBandBlock;
  }
  return std::min(kInBandBlock, accept.transport.nBlockSize);
}

// One file offered and sent on the session's transfer thread: the offer, the transport the
// contact's client agrees to, the stream, and the word that the file arrived.
class Sending {
 public:
  Sending(JingleTransfers& host, SessionRun& run, const std::filesystem::path& path,
          std::uint64_t nSize, const std::atomic<bool>& bStopping)
      : m_host(host),
        m_run(run),
        m_path(path),
        m_nSize(nSize),
        m_bStopping(bStopping),
        m_sPeer(run.session().sPeer),
        m_sStreamId(randomId()),
        m_sDestination(socks5Destination(m_sStreamId, run.session().sSelf, m_sPeer)) {}
  // The idle callback holds this object's address while the run lives on, so it is cleared here
  // for the case where send() is left by an exception.
  ~Sending() { m_run.idle = nullptr; }

  /// How the file went: "directly", "through the proxy ..." or "in band".
  std::string send(const std::optional<Candidate>& proxy, const hosts::ProgressReport& progress);

 private:
  void offer(const std::optional<Candidate>& proxy);
  void acceptConnections();
  void agreeOnCandidate();
  void takeDirectStream(const Candidate& used);
  void connectThroughProxy(const Candidate& used);
  void replaceWithInBand();
  std::optional<std::string> streamInBand(std::uint32_t nBlock,
                                          const hosts::ProgressReport& progress);
  std::optional<std::string> streamOverSocket(const hosts::ProgressReport& progress);
  void awaitArrival();

  // The builder carries its own copy of the stream id. It serves both an offer that starts in band
  // and the later replacement, so both name the same stream and block size.
  SessionRun::BuildTransport inBand() const {
    return [sStreamId = m_sStreamId](xmpp_ctx_t* pCtx) {
      return inBandTransport(pCtx, sStreamId, kInBandBlock);
    };
  }
  StreamLimits limits() const { return StreamLimits{m_host.limits().limits, &m_bStopping}; }

  JingleTransfers& m_host;
  SessionRun& m_run;
  // A reference to the caller's path, which must outlive this object, as the one in runSend does.
  const std::filesystem::path& m_path;
  std::uint64_t m_nSize;
  const std::atomic<bool>& m_bStopping;
  const std::string m_sPeer;
  const std::string m_sStreamId;
  // Built from the stream id and the peer, so it has to stay declared after them.
  const std::string m_sDestination;
  Offered m_offered;
  std::map<std::string, Socket> m_accepted;  // by cid
  // Set when there is no candidate to offer, when the contact accepts with an in-band transport,
  // or when no offered candidate could be used. It decides which of the two streaming methods
  // send() calls.
  bool m_bInBand = false;
  Socket m_stream;
  // Holds for the in-band case; the two methods that set up a socket replace it.
  std::string m_sVia = "in band";
};

// Goes through the session in a fixed order: offer, acceptance, agreement on a candidate, stream,
// and the contact's word that the file arrived. A problem at any step leaves as an exception, so a
// returned text means the file was sent.
std::string Sending::send(const std::optional<Candidate>& proxy,
                          const hosts::ProgressReport& progress) {
  offer(proxy);
  // From here connections are taken in while the run waits for messages, because the contact may
  // connect before its acceptance or its report has been read.
  m_run.idle = [this] { acceptConnections(); };
  const JingleAction accept =
      m_run.waitJingle([](const JingleAction& a) { return isAction(a, "session-accept"); },
                       kOfferWait, "answer to the offer");
  if (accept.transport.kind == TransportKind::InBand) m_bInBand = true;
  if (!m_bInBand) agreeOnCandidate();
  // The callback goes first, as it walks the listeners cleared next. The chosen connection has by
  // now been moved to m_stream, so clearing the rest does not touch it.
  m_run.idle = nullptr;
  m_offered.listeners.clear();
  m_accepted.clear();

  const auto problem =
      m_bInBand ? streamInBand(blockAccepted(accept), progress) : streamOverSocket(progress);
  if (problem) throw Failed{*problem, m_bStopping ? "cancel" : "failed-transport"};
  awaitArrival();
  return m_sVia;
}

void Sending::offer(const std::optional<Candidate>& proxy) {
  // Hashing reads the whole file before the offer goes out, because the hash is part of it. It
  // watches the stopping flag, and raises an error when the file cannot be read.
  const FileOffer file{m_path.filename().string(), m_nSize, dateOf(m_path),
                       sha256OfFile(m_path, m_bStopping)};
  m_offered = ourCandidates(m_host, m_run.session().sSelf, proxy);
  // With no listener and no proxy there is nothing to connect to, so the offer names an in-band
  // stream from the start.
  m_bInBand = m_offered.candidates.empty();
  SessionRun::BuildTransport transport =
      m_bInBand ? inBand()
                : [sStreamId = m_sStreamId, sDestination = m_sDestination,
                   candidates = m_offered.candidates](xmpp_ctx_t* pCtx) {
                    return socks5Transport(pCtx, sStreamId, sDestination, candidates);
                  };
  // Waits only for the acknowledgement that the offer came in. Whether the contact wants the file
  // is told later by "session-accept", which send() waits for with its longer limit.
  m_run.waitIq(
      m_run.sendIq([sPeer = m_sPeer, ids = m_run.ids(), file, transport = std::move(transport)](
                       xmpp_ctx_t* pCtx, const std::string& sId) {
        return sessionInitiate(pCtx, sId, sPeer, ids, file, transport(pCtx));
      }),
      "the offer");
}

// A contact that connects to a direct candidate of ours must name this session's stream.
void Sending::acceptConnections() {
  for (auto& [sCid, listener] : m_offered.listeners) {
    // One good connection for each candidate is enough; later ones to the same listener are not
    // looked at.
    if (m_accepted.count(sCid)) continue;
    // A wait of zero keeps a quiet listener from holding up the others. Only a contact that has
    // connected can take time, up to kConnectWait for its SOCKS5 exchange.
    Socket socket = listener->accept(0ms);
    // socks5Accept returns a problem when the exchange fails or names another destination. That
    // socket is dropped and the listener stays, so the contact can connect again.
    if (socket.valid() && !socks5Accept(socket, m_sDestination, kConnectWait)) {
      m_accepted.emplace(sCid, std::move(socket));
    }
  }
}

// Both sides report, whatever happened. The contact's report then picks the way on: no candidate
// leads to the in-band replacement, the proxy's to a connection made from here, and a direct one
// to a connection the contact has made.
void Sending::agreeOnCandidate() {
  // The contact's own candidates are not tried: this host connects out only to its server.
  m_run.sendAction("transport-info", [sStreamId = m_sStreamId](xmpp_ctx_t* pCtx) {
    return socks5Report(pCtx, sStreamId, "candidate-error");
  });
  const JingleAction report = m_run.waitJingle(isCandidateReport, kStepWait, "candidate report");
  if (!report.transport.candidateUsed) return replaceWithInBand();
  // The cid comes from the contact, so it has to be found among the candidates of this offer. The
  // pointer leads into m_offered.candidates, which must not change while it is used.
  const Candidate* pUsed = offeredCandidate(m_offered.candidates, *report.transport.candidateUsed);
  if (!pUsed) throw Failed{"the contact named a candidate that was not offered", "security-error"};
  if (pUsed->bProxy) return connectThroughProxy(*pUsed);
  takeDirectStream(*pUsed);
}

void Sending::takeDirectStream(const Candidate& used) {
  // The contact's report can be read before its connection has been taken in, so a missing
  // connection is given twice kConnectWait to appear.
  const auto deadline = std::chrono::steady_clock::now() + kConnectWait * 2;
  while (!m_accepted.count(used.sCid) && std::chrono::steady_clock::now() < deadline) {
    // Accepts no event at all: the wait is there to let the idle callback run acceptConnections,
    // one slice at a time.
    m_run.waitFor([](const SessionEvent&) { return false; }, kSlice);
  }
  if (!m_accepted.count(used.sCid)) {
    throw Failed{"the contact never connected to the candidate it named", "connectivity-error"};
  }
  // Leaves an emptied socket behind in the map, which send() clears soon after.
  m_stream = std::move(m_accepted[used.sCid]);
  m_sVia = "directly";
}

// The order matters. This side joins the proxy under the shared destination, asks the proxy to
// activate the stream, and only then tells the contact, which starts reading on the word
// "activated".
void Sending::connectThroughProxy(const Candidate& used) {
  if (auto problem = connectTcp(used.sHost, used.nPort, kConnectWait, m_stream)) {
    throw Failed{"the proxy: " + *problem, "connectivity-error"};
  }
  if (auto problem = socks5Connect(m_stream, m_sDestination, kConnectWait)) {
    throw Failed{"the proxy: " + *problem, "connectivity-error"};
  }
  m_run.waitIq(m_run.sendIq([sProxy = used.sJid, sStreamId = m_sStreamId, sPeer = m_sPeer](
                                xmpp_ctx_t* pCtx, const std::string& sId) {
    return proxyActivate(pCtx, sId, sProxy, sStreamId, sPeer);
  }),
               "the proxy's activation");
  m_run.sendAction("transport-info", [sStreamId = m_sStreamId, sCid = used.sCid](xmpp_ctx_t* pCtx) {
    return socks5Report(pCtx, sStreamId, "activated", sCid);
  });
  m_sVia = "through the proxy " + used.sJid;
}

// Used when the contact reports that it reached no candidate. No data may be sent before
// "transport-accept", since the contact lets in-band packets through only from its acceptance on.
void Sending::replaceWithInBand() {
  m_bInBand = true;
  m_run.sendAction("transport-replace", inBand());
  m_run.waitJingle([](const JingleAction& a) { return isAction(a, "transport-accept"); }, kStepWait,
                   "acceptance of the in-band stream");
}

std::optional<std::string> Sending::streamInBand(std::uint32_t nBlock,
                                                 const hosts::ProgressReport& progress) {
  // Copied into locals so that the builders below, which capture by value, hold the text itself
  // and not a pointer to this object.
  const std::string sPeer = m_sPeer;
  const std::string sStreamId = m_sStreamId;
  m_run.waitIq(m_run.sendIq([=](xmpp_ctx_t* pCtx, const std::string& sId) {
    return ibbOpen(pCtx, sId, sPeer, sStreamId, nBlock);
  }),
               "the in-band stream");
  std::deque<std::string> onTheirWay;
  // Wraps from 65535 to 0 on long files, as the receiver's counter does.
  std::uint16_t nSeq = 0;
  const auto problem = sendStream(
      m_path, m_nSize, nBlock,
      [&](const char* pData, std::size_t nBytes) -> std::optional<std::string> {
        // Keeps at most 8 blocks unanswered: the ninth is sent only once the first has been
        // answered. This stops a fast disk from piling the whole file up in front of a slow link.
        if (onTheirWay.size() >= kInBandWindow) {
          m_run.waitIq(onTheirWay.front(), "in-band data");
          onTheirWay.pop_front();
        }
        const std::string sData = toBase64(pData, nBytes);
        // The number is fixed here for this block; the builder gets the copy and not the running
        // counter.
        const std::uint16_t nThis = nSeq++;
        onTheirWay.push_back(m_run.sendIq([=](xmpp_ctx_t* pCtx, const std::string& sId) {
          return ibbData(pCtx, sId, sPeer, sStreamId, nThis, sData);
        }));
        return std::nullopt;
      },
      limits(), progress);
  if (problem) return problem;
  // Up to 8 blocks are still unanswered when the file has been read. They are waited for before
  // closing, so the stream is not closed over data the contact has yet to answer for.
  for (const std::string& sId : onTheirWay) m_run.waitIq(sId, "in-band data");
  // Sent without waiting for an answer; the end that counts is the contact's session-terminate.
  m_run.send([=](xmpp_ctx_t* pCtx, const std::string& sId) {
    return ibbClose(pCtx, sId, sPeer, sStreamId);
  });
  return std::nullopt;
}

std::optional<std::string> Sending::streamOverSocket(const hosts::ProgressReport& progress) {
  const int nFd = m_stream.fd();
  // sendStream checks pace and cancelling only between blocks, so a block stuck in the socket
  // needs a limit of its own. The window of the speed floor serves as that limit.
  const Millis window = std::chrono::duration_cast<Millis>(m_host.limits().limits.window);
  const auto problem = sendStream(
      m_path, m_nSize, kSocketBlock,
      [&](const char* pData, std::size_t nBytes) -> std::optional<std::string> {
        if (!sendAll(nFd, pData, nBytes, window)) {
          return std::string("the stream broke or stalled");
        }
        return std::nullopt;
      },
      limits(), progress);
  // The end of the stream, at once: a proxy may hold the last bytes until it sees it.
  if (!problem) ::shutdown(nFd, SHUT_WR);
  return problem;
}

// The receiver ends the session once it has checked the file.
void Sending::awaitArrival() {
  try {
    const JingleAction end =
        m_run.waitJingle([](const JingleAction& a) { return isAction(a, "session-terminate"); },
                         kStepWait, "word that the file arrived");
    // A session ended without a reason counts as success, just as "success" does.
    if (!end.sReason.empty() && end.sReason != "success") {
      // The null reason tells runSend that the contact has already ended the session, so no
      // session-terminate goes back.
      throw Failed{"the contact's client did not keep the file (" + end.sReason + ")", nullptr};
    }
  } catch (const Failed& failed) {
    // Null is tested before the text is built from it, and the refusal above is passed on. Only a
    // timeout is taken as a file that arrived.
    if (failed.pReason == nullptr || std::string(failed.pReason) != "timeout") throw;
    m_run.terminate("success");  // every byte went; the contact's client only said nothing
  }
}

// Runs on a transfer thread for one sent file. A Failed is handled here, with a line on the
// console and a message to the contact. Other exceptions, such as a file that cannot be read for
// hashing, leave the function and are dealt with by the failure callback in startSending.
void runSend(JingleTransfers& host, const std::shared_ptr<Session>& session,
             const std::filesystem::path& path, std::uint64_t nSize,
             const std::optional<Candidate>& proxy, const std::atomic<bool>& bStopping) {
  SessionRun run(host, session, bStopping);
  const std::string sBare = bareOf(session->sPeer);
  const std::string sName = path.filename().string();
  const std::string sLabel = "to " + sBare + ": " + sName;
  try {
    // The Sending lives only for this statement, so its destructor has cleared the idle callback
    // before a catch block uses the run again.
    const std::string sVia =
        Sending(host, run, path, nSize, bStopping)
            .send(proxy, hosts::consoleProgress(host.console(), sLabel, nSize));
    host.console().progress("sent by Jingle " + formatSize(nSize) + " " + printable(sLabel) + " (" +
                                printable(sVia) + ")",
                            true);
  } catch (const Failed& failed) {
    if (failed.pReason) run.terminate(failed.pReason, failed.sWhy);
    host.console().progress(
        "Jingle transfer failed " + printable(sLabel) + ": " + printable(failed.sWhy), true);
    const std::string sTo = session->sPeer;
    const std::string sLine = "The file " + sName + " was not sent: " + failed.sWhy + ".";
    // Chat messages, like the session table, are handled on the link's thread, so this is posted
    // with copies of the texts.
    host.post([&host, sTo, sLine] { host.sendChat(sTo, sLine); });
  }
  const std::string sSid = session->sSid;
  host.post([&host, sSid] { host.forget(sSid); });
}

// The contact's clients that are asked whether they take files, in turn; the first (in the
// order asked) that does gets the file.
struct ClientsAsked {
  std::vector<std::string> resources;
  // Goes by the same index as resources. An empty entry means no answer yet, while false means the
  // client does not take files.
  std::vector<std::optional<bool>> answers;
  bool bSettled = false;

  /// Once every client before the first that takes files has answered: that client, or ""
  /// when none does. Nothing while an earlier client has not answered, or once settled.
  std::optional<std::string> settle() {
    // With clients A, B and C, a yes from B alone settles nothing. When A then says no, B is
    // chosen, and a later answer from C gets nothing because the matter is settled, so the file is
    // sent once.
    if (bSettled) return std::nullopt;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (!answers[i]) return std::nullopt;  // an earlier client has not answered yet
      if (*answers[i]) {
        bSettled = true;
        return resources[i];
      }
    }
    bSettled = true;
    return std::string();
  }
};

}  // namespace

// ---- On the link's thread ---------------------------------------------------------------

void JingleTransfers::sendFile(const std::string& sTo, const std::filesystem::path& path) {
  const std::string sName = path.filename().string();
  const std::vector<std::string> resources = clientsToTry(sTo);
  if (resources.empty()) return sayNoClientTakesFiles(sTo, sName);
  // Shared by all the callbacks, since answers come in after this method has returned.
  auto asked = std::make_shared<ClientsAsked>();
  asked->resources = resources;
  // All the places are made before the first question goes out, so an early answer cannot make the
  // list look complete.
  asked->answers.resize(resources.size());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    auto settle = [this, asked, i, sTo, sName, path](xmpp_stanza_t* pResult) {
      // A null result, an error and a client without the needed features all count as a no.
      const char* pType = pResult ? xmpp_stanza_get_type(pResult) : nullptr;
      asked->answers[i] =
          pType && std::string(pType) == "result" && takesJingleFiles(readDiscoInfo(pResult));
      const auto chosen = asked->settle();
      if (!chosen) return;
      if (chosen->empty()) return sayNoClientTakesFiles(sTo, sName);
      startSending(*chosen, path);
    };
    if (!m_services.client.sendIq(
            iqQuery(m_services.client.context(), "get", m_services.client.newId(), resources[i],
                    "query", ::velmora::xmpp::ns::kDiscoInfo),
            settle)) {
      // A question that could not be sent is answered with a no at once; left open, it would block
      // every client after it in the order.
      settle(nullptr);
    }
  }
}

std::vector<std::string> JingleTransfers::clientsToTry(const std::string& sTo) {
  std::vector<std::string> resources;
  // A full JID is tried first, as the client that was actually addressed. It is then skipped among
  // the known online ones, so no client is asked twice.
  if (const auto jid = parseJid(sTo); jid && !jid->sResource.empty()) resources.push_back(sTo);
  if (const auto found = m_resources.find(bareOf(sTo)); found != m_resources.end()) {
    for (const std::string& sFull : found->second) {
      if (sFull != sTo) resources.push_back(sFull);
    }
  }
  return resources;
}

void JingleTransfers::sayNoClientTakesFiles(const std::string& sTo, const std::string& sName) {
  m_services.console.print("*** cannot send " + printable(sName) + " to " + printable(bareOf(sTo)) +
                           ": no client of theirs that is online takes files by Jingle");
  m_services.sendChat(sTo, "The file " + sName +
                               " cannot be sent: none of your clients that are online takes "
                               "files by Jingle, and it cannot go by upload.");
}

void JingleTransfers::startSending(const std::string& sResource,
                                   const std::filesystem::path& path) {
  const std::string sName = path.filename().string();
  std::error_code error;
  // The form with an error code reports a missing file as a message and raises nothing. The size
  // found here is the one offered, and sendStream holds the file to it.
  const std::uint64_t nSize = std::filesystem::file_size(path, error);
  if (error) {
    m_services.console.print("*** cannot send " + printable(sName) + ": " + error.message());
    m_services.sendChat(sResource, std::string(hosts::kFileCannotBeSent));
    return;
  }
  const std::string sSelf = m_services.client.boundJid();
  const std::shared_ptr<Session> session = openSession(randomId(), sResource, sSelf);
  TransferPool& pool = m_services.pool();
  const bool bStarted = pool.tryStart(
      [this, session, path, nSize, proxy = m_proxy, pStopping = &pool.stopping()] {
        runSend(*this, session, path, nSize, proxy, *pStopping);
      },
      [this, session, sName](const std::string& sWhat) {
        m_services.console.print("*** Jingle transfer failed to " + printable(session->sPeer) +
                                 ": " + printable(sName) + ": " + sWhat);
        const std::string sSid = session->sSid;
        const std::string sTo = session->sPeer;
        // Runs for errors that runSend did not handle itself, so the contact is told and the
        // session removed here instead.
        post([this, sSid, sTo] {
          m_services.sendChat(sTo, std::string(hosts::kFileCannotBeSent));
          forget(sSid);
        });
      });
  // The transfer never began and nothing else will clean up, so the session is erased at once, and
  // both the user and the contact hear that the limit is reached.
  if (!bStarted) {
    m_sessions.erase(session->sSid);
    const UploadRefusal refusal = refuseBusyUpload(sName, m_limits.limits);
    m_services.console.print("*** " + refusal.sForUser);
    m_services.sendChat(sResource, refusal.sForContact);
  }
}

}  // namespace velmora::xmpp::jingle
