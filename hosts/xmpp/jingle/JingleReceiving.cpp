// The receiver's side of Jingle File Transfer: an offer is taken only from a contact that was
// asked for a file, once per request, within the limits of every received file; the file is
// streamed from a candidate of the offer (or in band) and kept only when its SHA-256 is the one
// offered.
#include <algorithm>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/ConsoleLines.h"
#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/jingle/FileStream.h"
#include "hosts/xmpp/jingle/JingleSession.h"
#include "hosts/xmpp/jingle/JingleTransfers.h"
#include "hosts/xmpp/jingle/OfferCheck.h"

namespace velmora::xmpp::jingle {

using hosts::formatSize;
using hosts::printable;

namespace {

// Caps the block size an offer may name, and with it the size of one decoded in-band piece.
constexpr std::uint32_t kLargestInBandBlock = 65535;

// The bytes of an in-band stream, in order, each block no larger than was agreed.
class InBandSource : public ByteSource {
 public:
  InBandSource(SessionRun& run, std::string sStreamId, std::uint32_t nBlockSize)
      : m_run(run), m_sStreamId(std::move(sStreamId)), m_nBlockSize(nBlockSize) {}

  // Turns one packet of this stream into one piece. A kind other than Data or Close counts as
  // Nothing, so receiveStream goes round again and checks its limits.
  Piece read(Millis wait) override {
    const auto event = m_run.waitFor(
        [&](const SessionEvent& e) {
          return e.kind == SessionEvent::Kind::Ibb && e.ibb.sSid == m_sStreamId;
        },
        wait);
    if (!event) return {Piece::Kind::Nothing, {}};
    if (event->ibb.kind == IbbPacket::Kind::Close) return {Piece::Kind::End, {}};
    if (event->ibb.kind != IbbPacket::Kind::Data) return {Piece::Kind::Nothing, {}};
    // A repeated or skipped packet ends the stream, since the bytes could no longer be put in
    // order: when 4 is expected, a second 3 breaks it just as a 5 does.
    if (event->ibb.nSeq != m_nNextSeq) return {Piece::Kind::Broken, "in-band data out of order"};
    ++m_nNextSeq;
    auto bytes = fromBase64(event->ibb.sBase64);
    if (!bytes) return {Piece::Kind::Broken, "in-band data that is not base64"};
    // Measured after decoding, because the agreed size counts the bytes themselves and not their
    // longer base64 text.
    if (bytes->size() > m_nBlockSize)
      return {Piece::Kind::Broken, "an in-band block over the agreed size"};
    return {Piece::Kind::Data, std::move(*bytes)};
  }

 private:
  // Held by reference, so the run must outlive this source; runReceive declares the run first for
  // that.
  SessionRun& m_run;
  std::string m_sStreamId;
  std::uint32_t m_nBlockSize;
  // Sixteen bits wide, so it goes from 65535 back to 0, in step with the sender's counter in
  // streamInBand.
  std::uint16_t m_nNextSeq = 0;
};

std::uint32_t agreedBlock(const Transport& transport) {
  // An offer that names no size (0) gets this host's own. Otherwise the smaller counts: 4096 stays
  // 4096, while 100000 becomes 65535.
  return transport.nBlockSize ? std::min(transport.nBlockSize, kLargestInBandBlock) : kInBandBlock;
}

// Agrees to the in-band stream that the offer (pAction "session-accept", with its file) or a
// transport-replace ("transport-accept") named; its packets are let through from now on.
std::unique_ptr<ByteSource> acceptInBand(SessionRun& run, const char* pAction,
                                         const Transport& transport,
                                         const std::optional<FileOffer>& file = std::nullopt) {
  const std::uint32_t nBlock = agreedBlock(transport);
  const std::string sStreamId = transport.sSid;
  // Must come before the answer is sent: the contact may open the stream as soon as it reads the
  // acceptance.
  run.session().allowInBand(sStreamId);
  run.sendAction(
      pAction,
      [sStreamId, nBlock](xmpp_ctx_t* pCtx) { return inBandTransport(pCtx, sStreamId, nBlock); },
      file);
  return std::make_unique<InBandSource>(run, sStreamId, nBlock);
}

// Only the candidates of this offer are connected to.
std::optional<Candidate> connectToCandidate(const Transport& transport,
                                            const std::string& sDestination, Socket& stream) {
  // Both connecting calls return a problem or nothing, so a true result means trying the next
  // candidate. Each try has a fresh socket, and the caller's stream is set only once the SOCKS5
  // exchange has succeeded as well.
  for (const Candidate& candidate : inTryOrder(transport.candidates)) {
    Socket socket;
    if (connectTcp(candidate.sHost, candidate.nPort, kConnectWait, socket)) continue;
    if (socks5Connect(socket, sDestination, kConnectWait)) continue;
    stream = std::move(socket);
    return candidate;
  }
  return std::nullopt;
}

void reportCandidate(SessionRun& run, const std::string& sStreamId,
                     const std::optional<Candidate>& used) {
  // An empty cid stands for no connection. The report goes out in both cases, as the sender waits
  // for it before it decides how to go on.
  const std::string sCid = used ? used->sCid : std::string();
  run.sendAction("transport-info", [sStreamId, sCid](xmpp_ctx_t* pCtx) {
    return socks5Report(pCtx, sStreamId, sCid.empty() ? "candidate-error" : "candidate-used", sCid);
  });
}

// The stream of the candidate connected to; through a proxy, once the sender has activated it.
std::unique_ptr<ByteSource> candidateStream(SessionRun& run, const Candidate& used,
                                            const Socket& stream) {
  if (used.bProxy) {
    // The cid is compared so that only activation of the proxy connected to counts, not a message
    // about another candidate.
    run.waitJingle(
        [&](const JingleAction& a) {
          return isTransportInfo(a) && a.transport.activated == used.sCid;
        },
        kStepWait, "activation of the proxy's stream");
  }
  // Passes on only the descriptor; the Socket stays with runReceive and has to stay open as long
  // as the source is read.
  return std::make_unique<SocketSource>(stream.fd());
}

// No candidate connected: the sender's transport-replace to an in-band stream is awaited.
std::unique_ptr<ByteSource> acceptReplacement(SessionRun& run) {
  const JingleAction replace =
      run.waitJingle([](const JingleAction& a) { return a.sAction == "transport-replace"; },
                     kStepWait, "in-band stream after no candidate connected");
  // The one replacement that was allowed has come, so the permission given in acceptTransport is
  // withdrawn before the answer goes out.
  run.session().expectReplace(false);
  return acceptInBand(run, "transport-accept", replace.transport);
}

// An in-band offer is settled by the acceptance alone. For SOCKS5 the session is accepted first,
// then the offered candidates are tried, the result is reported and the sender's own report
// awaited. What follows is the connected stream, or the in-band replacement when nothing
// connected.
std::unique_ptr<ByteSource> acceptTransport(SessionRun& run, const JingleAction& offer,
                                            Socket& stream) {
  const Transport& transport = offer.transport;
  if (transport.kind == TransportKind::InBand) {
    return acceptInBand(run, "session-accept", transport, offer.file);
  }
  Session& session = run.session();
  const std::string sStreamId = transport.sSid;
  // The two empty arguments leave out the destination and the candidates: this side offers none of
  // its own.
  run.sendAction(
      "session-accept",
      [sStreamId](xmpp_ctx_t* pCtx) { return socks5Transport(pCtx, sStreamId, {}, {}); },
      offer.file);
  // The sender's address goes before the receiver's. The sending side builds the string in the
  // same order, and the two must match for the SOCKS5 connection to be matched up.
  const std::string sDestination = socks5Destination(sStreamId, session.sPeer, session.sSelf);
  const std::optional<Candidate> used = connectToCandidate(transport, sDestination, stream);
  // Set before the report, because a "candidate-error" is what prompts the sender to replace the
  // transport, and its request may follow at once.
  session.expectReplace(!used);
  reportCandidate(run, sStreamId, used);
  const JingleAction report = run.waitJingle(isCandidateReport, kStepWait, "candidate report");
  if (report.transport.candidateUsed) {
    // This host offers no candidates of its own: any it is said to have used were never offered.
    throw Failed{"the contact named a candidate that was not offered", "security-error"};
  }
  if (used) return candidateStream(run, *used, stream);
  return acceptReplacement(run);
}

// The reason a stream that did not arrive whole ends its session with.
const char* reasonFor(const std::string& sProblem, bool bStopping) {
  // Stopping is tested first, so a transfer ended by the host's shutdown is not blamed on the
  // transport.
  if (bStopping) return "cancel";
  // Relies on the wording of receiveStream: its hash failure is the problem text that holds
  // "SHA-256". Rewording it there would change the reason sent to the contact.
  return sProblem.find("SHA-256") != std::string::npos ? "media-error" : "failed-transport";
}

// Runs on a transfer thread for the whole life of one received file. offer.file must be set.
// Success and both kinds of failure meet at the end, where the session is forgotten.
void runReceive(JingleTransfers& host, const std::shared_ptr<Session>& session,
                const JingleAction& offer, const std::atomic<bool>& bStopping) {
  SessionRun run(host, session, bStopping);
  const std::string sName = hosts::safeFileName(offer.file->sName);
  const std::string sLabel = "from " + bareOf(session->sPeer) + ": " + sName;
  try {
    // Made before the offer is accepted, so a failure here ends the session before any stream is
    // agreed.
    hosts::ReceivedFile file(host.receivedFolder());
    // Declared before the source, so that it is destroyed after it.
    Socket stream;
    const std::unique_ptr<ByteSource> source = acceptTransport(run, offer, stream);
    const auto problem =
        receiveStream(*source, file, DeclaredFile{offer.file->nSize, offer.file->sSha256},
                      StreamLimits{host.limits().limits, &bStopping},
                      hosts::consoleProgress(host.console(), sLabel, offer.file->nSize));
    if (problem) throw Failed{*problem, reasonFor(*problem, bStopping)};
    // Reached only when size and hash were right. The success message follows the saving, so the
    // sender is not told of a file that could not be kept; an exception from here ends the session
    // as "failed-application".
    const std::filesystem::path saved = file.keepAs(sName);
    run.terminate("success");
    host.console().progress("received " + formatSize(offer.file->nSize) + " " + printable(sLabel) +
                                " saved as " + saved.string(),
                            true);
  } catch (const Failed& failed) {
    // A failure without a reason sends no session-terminate.
    if (failed.pReason) run.terminate(failed.pReason, failed.sWhy);
    host.console().progress("download failed " + printable(sLabel) + ": " + printable(failed.sWhy),
                            true);
  } catch (const std::exception& error) {
    run.terminate("failed-application", error.what());
    host.console().progress("download failed " + printable(sLabel) + ": " + error.what(), true);
  }
  const std::string sSid = session->sSid;
  // The session table belongs to the link's thread, so removal is posted there. The id is captured
  // by copy because the task may run after this function has returned.
  host.post([&host, sSid] { host.forget(sSid); });
}

}  // namespace

// ---- On the link's thread ---------------------------------------------------------------

void JingleTransfers::takeOffer(xmpp_stanza_t* pIq, const JingleAction& offer) {
  const std::string sFrom = attribute(pIq, "from");
  const auto jid = parseJid(sFrom);
  // A full JID is needed, since the answers go to the one client that made the offer. A session id
  // already in use is turned away so that it cannot displace a running transfer.
  if (!jid || jid->sResource.empty() || offer.sSid.empty() || m_sessions.count(offer.sSid)) {
    replyError(pIq, "modify", "bad-request");
    return;
  }
  // Only acknowledges the request. A refusal further down is a message of its own, a
  // session-terminate sent by declineOffer.
  reply(pIq);
  // An offer that leaves out its initiator is taken to come from its sender.
  const SessionIds ids{offer.sSid, offer.sInitiator.empty() ? sFrom : offer.sInitiator,
                       offer.sContentName};
  // Asked by bare JID, so any client of the contact may answer the request, not just the one it
  // was made to.
  if (!m_services.takeOpenRequest(jid->bare())) {
    return declineOffer(sFrom, ids, "no file was asked of " + printable(bareOf(sFrom)), "decline");
  }
  // An offer without a file makes this false without reading the missing size; refuseOffer is
  // given both facts.
  const bool bRoom = offer.file && hosts::hasRoomFor(m_receivedFolder, offer.file->nSize);
  if (auto refusal = refuseOffer(offer, m_limits.limits, bRoom)) {
    return declineOffer(sFrom, ids, refusal->sWhy, refusal->pReason);
  }
  if (!startReceiving(sFrom, ids, offer)) {
    declineOffer(sFrom, ids, hosts::atTransferLimit(m_limits.limits) + "; ask for it again later",
                 "busy");
  }
}

void JingleTransfers::declineOffer(const std::string& sFrom, const SessionIds& ids,
                                   const std::string& sWhy, const char* pReason) {
  m_services.console.print("*** refused the file offered by " + printable(bareOf(sFrom)) + ": " +
                           sWhy);
  m_services.client.send(sessionTerminate(m_services.client.context(), m_services.client.newId(),
                                          sFrom, ids, pReason, sWhy));
}

bool JingleTransfers::startReceiving(const std::string& sFrom, const SessionIds& ids,
                                     const JingleAction& offer) {
  const std::shared_ptr<Session> session = openSession(offer.sSid, sFrom, ids.sInitiator);
  TransferPool& pool = m_services.pool();
  const bool bStarted = pool.tryStart(
      [this, session, offer, pStopping = &pool.stopping()] {
        runReceive(*this, session, offer, *pStopping);
      },
      [this, session](const std::string& sWhat) {
        // Handles an error reported for the task itself, apart from those runReceive turns into
        // messages. It too posts the removal to the link's thread.
        m_services.console.print("*** the Jingle transfer from " + printable(session->sPeer) +
                                 " failed: " + sWhat);
        const std::string sSid = session->sSid;
        post([this, sSid] { forget(sSid); });
      });
  // No task will run to forget the session, so it is removed here, directly, as this already is
  // the link's thread. The caller then declines the offer as busy.
  if (!bStarted) m_sessions.erase(offer.sSid);
  return bStarted;
}

}  // namespace velmora::xmpp::jingle
