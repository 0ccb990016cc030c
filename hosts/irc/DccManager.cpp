/*
 * Runs both directions of DCC file transfer over private CTCP messages. offerFile opens a file,
 * listens or waits for the contact's answer, and sends the offer; handleDcc sorts incoming
 * messages into resume messages, answers to passive offers and new offers. A new offer passes the
 * open-request check, refusal and acceptOffer, then reaches startReceive at once or after a resume
 * request is settled. Maps keyed by port or token pair later messages with their transfer, and
 * m_transfers holds each tracked transfer until the cleanup posted by untrack drops it.
 */
#include "hosts/irc/DccManager.h"

#include <random>

#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/common/console/Sha256.h"
#include "hosts/irc/IrcMessage.h"

namespace velmora::irc {

using hosts::formatSize;
using hosts::printable;

namespace {

using Clock = std::chrono::steady_clock;

std::string newToken() {
  // Seeded once and kept between calls. The upper bound is the largest signed 32-bit value, so a
  // client that reads the token into a signed int can hold it.
  static std::mt19937 random(std::random_device{}());
  return std::to_string(std::uniform_int_distribution<std::uint32_t>(1, 2147483647)(random));
}

// How long a sender asked to resume has to agree before the file is fetched whole.
constexpr std::chrono::seconds kResumeAnswerWait{15};

// Where a cut copy waits for the next offer of the same file from the same sender: a hidden
// name (never listed nor served by the plug-in) that the three alone give.
std::string partialName(const std::string& sIdentity, const std::string& sName,
                        std::uint64_t nSize) {
  hosts::Sha256 digest;
  // Newlines keep the fields apart: without them name "a1" with size 23 and name "a" with size 123
  // would hash the same text. The 32 hex digits kept are 128 bits of the digest.
  digest.update(sIdentity + "\n" + sName + "\n" + std::to_string(nSize));
  return ".velmora-partial-" + digest.finalHex().substr(0, 32);
}

// The key of an offer being resumed: its port, or for a passive one its token.
std::string resumeKey(std::uint16_t nPort, const std::string& sToken) {
  // The words in front keep port 5000 and a token "5000" from sharing a key. acceptOffer stores
  // under this key and handleAccept looks it up from the reply, so both must build it here.
  return nPort == 0 ? "token " + sToken : "port " + std::to_string(nPort);
}

// An address a DCC offer may send us to: a real unicast host.
bool isConnectable(const asio::ip::address& address) {
  if (address.is_unspecified() || address.is_multicast()) return false;
  return !(address.is_v4() && address.to_v4() == asio::ip::address_v4::broadcast());
}

}  // namespace

// m_asked reads the lifetime from m_settings because the parameter has been moved from by then.
// That relies on m_settings being declared before m_asked in the class, as members are initialised
// in declaration order.
DccManager::DccManager(asio::io_context& io, DccSettings settings, hosts::Console& console,
                       SendCtcp sendCtcp, SendLine sendLine, LocalAddress localAddress)
    : m_io(io),
      m_settings(std::move(settings)),
      m_console(console),
      m_sendCtcp(std::move(sendCtcp)),
      m_sendLine(std::move(sendLine)),
      m_localAddress(std::move(localAddress)),
      m_asked(m_settings.requestLifetime) {}

// A configured address that does not parse gives nothing; it does not fall back to the link's
// address, so no port is opened on an interface that was not chosen.
std::optional<asio::ip::address> DccManager::listenAddress() const {
  if (!m_settings.sListenAddress.empty()) {
    std::error_code error;
    const auto address = asio::ip::make_address(m_settings.sListenAddress, error);
    if (!error) return address;
    return std::nullopt;
  }
  return m_localAddress();
}

std::string DccManager::publicAddress(const asio::ip::address& listen) const {
  if (!m_settings.sPublicAddress.empty()) return m_settings.sPublicAddress;
  asio::ip::address address = listen;
  if (listen.is_unspecified()) {
    if (const auto local = m_localAddress()) address = *local;
  }
  // An IPv4 peer seen through an IPv6 socket is offered as the IPv4 address it is, which
  // every client reads.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

TransferEvents DccManager::eventsFor(const std::string& sLabel, std::uint64_t nSize,
                                     std::function<void(bool, const std::string&)> onFinished) {
  TransferEvents events;
  events.onProgress = [progress = hosts::consoleProgress(m_console, sLabel, nSize),
                       nSize](std::uint64_t nDone) { progress(nDone, nSize); };
  events.onFinished = std::move(onFinished);
  return events;
}

void DccManager::track(const std::shared_ptr<DccTransfer>& transfer) {
  m_transfers.insert(transfer);
}

void DccManager::untrack(const DccTransfer* pTransfer) {
  // Dropped later, not inside the transfer's own handler that is reporting the end.
  asio::post(m_io, [this, pTransfer] {
    // The pointer is compared, not dereferenced. All four containers are swept because a
    // shared_ptr left in one would keep the ended transfer alive.
    std::erase_if(m_transfers, [&](const auto& transfer) { return transfer.get() == pTransfer; });
    std::erase_if(m_passiveSends,
                  [&](const auto& entry) { return entry.second.send.get() == pTransfer; });
    std::erase_if(m_activeSends,
                  [&](const auto& entry) { return entry.second.send.get() == pTransfer; });
    std::erase_if(m_pendingResumes,
                  [&](const auto& entry) { return entry.second.receive.get() == pTransfer; });
  });
}

// The reason is stored before the first cancel so that reportSend, called from a send's end
// handler, can recognise it and record Stopped. The loop runs over a copy, which keeps the
// transfers alive and the iteration valid whatever the end handlers do to m_transfers.
void DccManager::cancelAll(const std::string& sReason) {
  m_sStopReason = sReason;
  const auto transfers = m_transfers;
  for (const auto& transfer : transfers) transfer->cancel(sReason);
}

// Turns the end of a send into a record for the listener, if one is set. A failure that is not our
// own stop is classed by what the contact acknowledged: of 1000 bytes, 300 gives Cut, while 0, or
// all 1000, gives TimedOut.
void DccManager::reportSend(const DccSend& send, const std::string& sNick, const std::string& sName,
                            bool bOk, const std::string& sWhy,
                            std::chrono::steady_clock::time_point started) const {
  if (!m_sendEnded) return;
  using hosts::TransferEnding;
  hosts::TransferRecord record;
  record.sContact = sNick;
  record.sName = sName;
  record.nBytes = send.sentBytes();
  record.nSize = send.size();
  record.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  record.sSha256 = send.sha256();
  if (bOk) {
    record.ending = TransferEnding::Acknowledged;
  } else if (!m_sStopReason.empty() && sWhy == m_sStopReason) {
    record.ending = TransferEnding::Stopped;
  } else if (send.acknowledgedBytes() > 0 && send.acknowledgedBytes() < send.size()) {
    record.ending = TransferEnding::Cut;
  } else {
    record.ending = TransferEnding::TimedOut;
  }
  m_sendEnded(record);
}

// Registers the send before the offer goes out, so that an answer or a RESUME finds it in place.
// The early returns come before track, so a failed attempt takes up no transfer slot.
DccManager::Offered DccManager::offerFile(const std::string& sNick, const std::string& sPath,
                                          const Announce& announce) {
  const std::string sName = std::filesystem::path(sPath).filename().string();
  const std::string sLabel = "to " + sNick + ": " + sName;
  if (m_transfers.size() >= m_settings.limits.nMaxTransfers) {
    m_console.print("DCC: not offering " + printable(sName) + " to " + sNick + ": " +
                    hosts::atTransferLimit(m_settings.limits));
    return Offered::Busy;
  }
  std::shared_ptr<DccSend> send;
  try {
    send = DccSend::open(m_io, sPath, m_settings.timeouts());
  } catch (const std::system_error& error) {
    m_console.print("DCC: cannot offer " + printable(sName) + " to " + sNick + ": " +
                    error.code().message());
    return Offered::Failed;
  }
  const std::uint64_t nSize = send->size();
  // Taken when the offer is made, so the elapsed time in the record includes the wait for the
  // contact.
  const auto started = std::chrono::steady_clock::now();
  // The handler holds a raw pointer because a shared_ptr inside the send's own events would keep
  // the send alive by itself. The pointer stays good while the handler runs, since m_transfers
  // holds the send until the removal that untrack posts.
  send->setEvents(
      eventsFor(sLabel, nSize,
                [this, sLabel, sNick, sName, nSize, started, pSend = send.get()](
                    bool bOk, const std::string& sWhy) {
                  const std::uint64_t nStart = pSend->startPosition();
                  const std::string sResumed =
                      nStart == 0 ? "" : " (resumed from byte " + std::to_string(nStart) + ")";
                  m_console.progress(
                      bOk ? "DCC: sent " + formatSize(nSize) + " " + printable(sLabel) + sResumed
                          : "DCC: sending failed " + printable(sLabel) + sResumed + ": " + sWhy,
                      true);
                  reportSend(*pSend, sNick, sName, bOk, sWhy, started);
                  untrack(pSend);
                }));

  DccOffer offer;
  offer.sFileName = sName;
  offer.nSize = send->size();
  const auto listen = listenAddress();
  if (!listen) {
    m_console.print("DCC: no address to offer " + printable(sName) + " from (not connected?)");
    return Offered::Failed;
  }
  offer.sAddress = publicAddress(*listen);
  if (m_settings.bPassive) {
    offer.nPort = 0;
    offer.sToken = newToken();
    m_passiveSends[offer.sToken] = OpenSend{foldNick(sNick), send};
    send->awaitAnswer();
  } else {
    auto acceptor = openAcceptor(m_io, *listen, m_settings.nFirstPort, m_settings.nLastPort);
    if (!acceptor) {
      m_console.print("DCC: no free port to offer " + printable(sName) + " on");
      return Offered::Failed;
    }
    // Read back from the socket because with the range 0 and 0 the port is known only once it is
    // bound. The same number keys m_activeSends, where handleResume finds the send.
    offer.nPort = acceptor->local_endpoint().port();
    m_activeSends[offer.nPort] = OpenSend{foldNick(sNick), send};
    send->acceptOn(std::move(*acceptor));
  }
  track(send);
  if (announce) announce(offer);
  m_sendCtcp(sNick, formatCtcp("DCC", formatDccSend(offer)));
  m_console.print("DCC: offering " + printable(sName) + " (" + formatSize(offer.nSize) + ") to " +
                  sNick +
                  (m_settings.bPassive ? " (passive)" : " on port " + std::to_string(offer.nPort)));
  return Offered::Yes;
}

void DccManager::expectFileFrom(const std::string& sNick) {
  // This line must reach the server before the request itself: the identity its replies give is
  // what handleDcc later checks the offer against.
  m_sendLine(m_asked.lookUp(sNick));
}

bool DccManager::handleReply(const IrcMessage& message) {
  const AskedSenders::Reply reply = m_asked.handleReply(message);
  if (!reply.sNotOnline.empty()) {
    m_console.print("DCC: " + reply.sNotOnline + " is not on the network: no file will be taken " +
                    "for that request");
  }
  return reply.bTaken;
}

// Nicks are compared folded. The generic lambda serves three maps whose types differ but whose
// entries all hold sNickKey. Without this step an answer, RESUME or ACCEPT sent under the new nick
// would be ignored.
void DccManager::followNick(const Prefix& old, const std::string& sNew) {
  m_asked.followNick(old, sNew);
  const auto follow = [&](auto& sends) {
    for (auto& entry : sends) {
      if (entry.second.sNickKey == foldNick(old.sNick)) entry.second.sNickKey = foldNick(sNew);
    }
  };
  follow(m_passiveSends);
  follow(m_activeSends);
  follow(m_pendingResumes);
}

void DccManager::handleDcc(const Prefix& sender, const std::string& sAccount,
                           const std::string& sArguments) {
  const std::string& sNick = sender.sNick;
  if (const auto resume = parseDccResume(sArguments)) {
    return resume->bAccept ? handleAccept(sNick, *resume) : handleResume(sNick, *resume);
  }
  const auto offer = parseDccSend(sArguments);
  if (!offer) {
    m_console.print("DCC: ignored \"" + printable(sArguments) + "\" from " + sNick);
    return;
  }
  // The answer to a passive offer of ours: the contact listens, we connect.
  const auto pending = m_passiveSends.find(offer->sToken);
  // A non-zero port marks an answer. A contact's own passive offer has port 0 and goes on to the
  // request check even if its token equals one of ours.
  if (!offer->sToken.empty() && offer->nPort != 0 && pending != m_passiveSends.end()) {
    if (pending->second.sNickKey != foldNick(sNick)) {
      m_console.print("DCC: ignored an answer to a passive offer from " + sNick);
      return;
    }
    std::error_code error;
    const auto address = asio::ip::make_address(offer->sAddress, error);
    // Copied out first, as erasing the entry drops the map's reference. A token is good for one
    // answer from the right nick: a second one counts as a new offer and needs an open request.
    const auto send = pending->second.send;
    m_passiveSends.erase(pending);
    if (error || !isConnectable(address)) return send->cancel("the receiver named a bad address");
    send->connectTo({address, offer->nPort});
    return;
  }
  const std::string sRefused =
      "DCC: refused \"" + printable(offer->sFileName) + "\" from " + printable(sNick) + ": ";
  // The request is spent before the size and space checks, so after an offer they refuse, another
  // try needs a new request.
  if (!m_asked.take(sender, sAccount)) {
    m_console.print(sRefused + "no file was asked of " +
                    printable(AskedSenders::describe(sender, sAccount)));
    return;
  }
  if (const auto sWhy = refusal(*offer)) {
    m_console.print(sRefused + *sWhy);
    return;
  }
  acceptOffer(sNick, AskedSenders::describe(sender, sAccount), *offer);
}

// Serves a contact that already has the start of a file we offer. The message names the offer by
// its port, or by token when the port is 0, and must come from the nick the offer went to.
void DccManager::handleResume(const std::string& sNick, const DccResume& resume) {
  const std::string sRefused = "DCC: refused to resume \"" + printable(resume.sFileName) +
                               "\" for " + printable(sNick) + ": ";
  const OpenSend* pOpen = nullptr;
  if (resume.nPort == 0) {
    const auto found = m_passiveSends.find(resume.sToken);
    if (found != m_passiveSends.end()) pOpen = &found->second;
  } else {
    const auto found = m_activeSends.find(resume.nPort);
    if (found != m_activeSends.end()) pOpen = &found->second;
  }
  if (pOpen == nullptr || pOpen->sNickKey != foldNick(sNick)) {
    m_console.print(sRefused + "no such offer is open to " + printable(sNick));
    return;
  }
  const std::shared_ptr<DccSend> send = pOpen->send;
  // An active send stays in its map until it ends, so a RESUME can still find one that has
  // started; started() picks which reason is printed. For a file of 1000 bytes, position 1500 is
  // past the end.
  if (!send->resumeFrom(resume.nPosition)) {
    m_console.print(sRefused + "position " + std::to_string(resume.nPosition) +
                    (send->started()
                         ? " comes after the transfer started"
                         : " is past the end (" + std::to_string(send->size()) + " bytes)"));
    return;
  }
  DccResume accept = resume;
  accept.bAccept = true;
  m_sendCtcp(sNick, formatCtcp("DCC", formatDccResume(accept)));
  m_console.print("DCC: resuming " + printable(resume.sFileName) + " for " + sNick + " from " +
                  formatSize(resume.nPosition) + " (byte " + std::to_string(resume.nPosition) +
                  ")");
}

std::optional<std::string> DccManager::refusal(const DccOffer& offer) const {
  const std::string sSize = formatSize(offer.nSize) + " is ";
  // A size equal to the limit passes. The first check that fails gives the text.
  if (offer.nSize > m_settings.limits.nMaxDownload) {
    return sSize + hosts::overSizeLimit(m_settings.limits);
  }
  if (!hosts::hasRoomFor(m_settings.receivedFolder, offer.nSize)) {
    return sSize + "more than the free space in " + m_settings.receivedFolder.string();
  }
  if (m_transfers.size() >= m_settings.limits.nMaxTransfers) {
    return hosts::atTransferLimit(m_settings.limits);
  }
  return std::nullopt;
}

void DccManager::acceptOffer(const std::string& sNick, const std::string& sIdentity,
                             const DccOffer& offer) {
  // The cleaned name is used on disk and in the partial's name; the name as offered goes back in
  // the RESUME, so that the sender can recognise its file.
  const std::string sName = hosts::safeFileName(offer.sFileName);
  const std::uint64_t nSize = offer.nSize;
  std::shared_ptr<DccReceive> receive;
  try {
    receive =
        std::make_shared<DccReceive>(m_io, m_settings.receivedFolder, sName, nSize,
                                     m_settings.timeouts(), partialName(sIdentity, sName, nSize));
  } catch (const std::exception& error) {
    m_console.print("DCC: cannot save \"" + printable(offer.sFileName) + "\": " + error.what());
    return;
  }
  receive->keepOn(m_keeper.get_executor());
  const std::string sLabel = "from " + sNick + ": " + sName;
  receive->setEvents(eventsFor(
      sLabel, nSize,
      [this, sLabel, nSize, pReceive = receive.get()](bool bOk, const std::string& sWhy) {
        const std::uint64_t nStart = pReceive->startPosition();
        const std::string sResumed =
            nStart == 0 ? "" : "resumed from byte " + std::to_string(nStart);
        m_console.progress(
            bOk ? "DCC: received " + formatSize(nSize) + " (sha256 " + pReceive->sha256() +
                      (sResumed.empty() ? "" : ", " + sResumed) + ") " + printable(sLabel) +
                      " saved as " + pReceive->savedPath().string()
                : "DCC: receiving failed " + printable(sLabel) +
                      (sResumed.empty() ? "" : " (" + sResumed + ")") + ": " + sWhy,
            true);
        untrack(pReceive);
      }));
  track(receive);
  if (const std::uint64_t nPosition = receive->resumablePosition(); nPosition != 0) {
    // A copy of this very file from this sender was cut: ask to continue it.
    const std::string sKey = resumeKey(offer.nPort, offer.sToken);
    // Stored before the RESUME is sent so that the ACCEPT finds it. The offer is kept along
    // because an ACCEPT carries no address, which startReceive needs.
    m_pendingResumes[sKey] = PendingResume{foldNick(sNick), receive, offer};
    DccResume resume{false, offer.sFileName, offer.nPort, nPosition, offer.sToken};
    m_sendCtcp(sNick, formatCtcp("DCC", formatDccResume(resume)));
    m_console.print("DCC: asking " + sNick + " to resume " + printable(sName) + " from byte " +
                    std::to_string(nPosition));
    // Without an ACCEPT in time the partial is emptied and the file fetched from byte 0. An ACCEPT
    // that came first has removed the entry, and comparing the pointer ensures that an entry found
    // belongs to this receive, not to another offer with the same port or token.
    receive->awaitResumeAnswer(kResumeAnswerWait, [this, sKey, sNick, pReceive = receive.get()] {
      const auto pending = m_pendingResumes.find(sKey);
      if (pending == m_pendingResumes.end() || pending->second.receive.get() != pReceive) return;
      const PendingResume taken = std::move(pending->second);
      m_pendingResumes.erase(pending);
      m_console.print("DCC: " + sNick + " did not agree to resume: fetching " +
                      printable(taken.offer.sFileName) + " whole");
      if (!taken.receive->startOver()) return taken.receive->cancel("cannot empty the partial");
      startReceive(sNick, taken.offer, taken.receive);
    });
    return;
  }
  startReceive(sNick, offer, receive);
}

// The position must be the one asked for: after asking from byte 4096, an ACCEPT for 0 is ignored,
// since the data would not join the partial's end. The entry then stays, so a matching ACCEPT can
// still come before the wait runs out.
void DccManager::handleAccept(const std::string& sNick, const DccResume& accept) {
  const auto pending = m_pendingResumes.find(resumeKey(accept.nPort, accept.sToken));
  if (pending == m_pendingResumes.end() || pending->second.sNickKey != foldNick(sNick) ||
      pending->second.receive->resumablePosition() != accept.nPosition) {
    m_console.print("DCC: ignored \"" + printable(formatDccResume(accept)) + "\" from " + sNick);
    return;
  }
  const PendingResume taken = std::move(pending->second);
  m_pendingResumes.erase(pending);
  taken.receive->resumeFromPartial();
  startReceive(sNick, taken.offer, taken.receive);
}

// The receive is already tracked here, so a failure goes through cancel, which ends it with a
// reason, and not through a bare return that would leave it holding a slot.
void DccManager::startReceive(const std::string& sNick, const DccOffer& offer,
                              const std::shared_ptr<DccReceive>& receive) {
  if (offer.isPassiveRequest()) {
    const auto listen = listenAddress();
    auto acceptor = listen
                        ? openAcceptor(m_io, *listen, m_settings.nFirstPort, m_settings.nLastPort)
                        : std::nullopt;
    if (!acceptor) return receive->cancel("no free port to receive on");
    // Name, size and token are repeated, the token being how the sender recognises the answer.
    // Listening starts before the answer is sent, so the sender's connection finds the port open.
    DccOffer answer = offer;
    answer.sAddress = publicAddress(*listen);
    answer.nPort = acceptor->local_endpoint().port();
    receive->acceptOn(std::move(*acceptor));
    m_sendCtcp(sNick, formatCtcp("DCC", formatDccSend(answer)));
    return;
  }
  std::error_code error;
  // An address with a colon arrives here as the sender wrote it, so this is its first real parse.
  const auto address = asio::ip::make_address(offer.sAddress, error);
  if (error || !isConnectable(address)) return receive->cancel("the offer names a bad address");
  receive->connectTo({address, offer.nPort});
}

}  // namespace velmora::irc
