#include "hosts/irc/DccManager.h"

#include <random>

#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/irc/IrcMessage.h"

namespace velmora::irc {

using hosts::formatSize;
using hosts::printable;

namespace {

using Clock = std::chrono::steady_clock;

std::string newToken() {
  static std::mt19937 random(std::random_device{}());
  return std::to_string(std::uniform_int_distribution<std::uint32_t>(1, 2147483647)(random));
}

// An address a DCC offer may send us to: a real unicast host.
bool isConnectable(const asio::ip::address& address) {
  if (address.is_unspecified() || address.is_multicast()) return false;
  return !(address.is_v4() && address.to_v4() == asio::ip::address_v4::broadcast());
}

}  // namespace

DccManager::DccManager(asio::io_context& io, DccSettings settings, hosts::Console& console,
                       SendCtcp sendCtcp, SendLine sendLine, LocalAddress localAddress)
    : m_io(io),
      m_settings(std::move(settings)),
      m_console(console),
      m_sendCtcp(std::move(sendCtcp)),
      m_sendLine(std::move(sendLine)),
      m_localAddress(std::move(localAddress)),
      m_asked(m_settings.requestLifetime) {}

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
  if (listen.is_unspecified()) {
    if (const auto local = m_localAddress()) return local->to_string();
  }
  return listen.to_string();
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
    std::erase_if(m_transfers, [&](const auto& transfer) { return transfer.get() == pTransfer; });
    std::erase_if(m_passiveSends,
                  [&](const auto& entry) { return entry.second.send.get() == pTransfer; });
  });
}

void DccManager::cancelAll(const std::string& sReason) {
  m_sStopReason = sReason;
  const auto transfers = m_transfers;
  for (const auto& transfer : transfers) transfer->cancel(sReason);
}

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
  const auto started = std::chrono::steady_clock::now();
  send->setEvents(eventsFor(sLabel, nSize,
                            [this, sLabel, sNick, sName, nSize, started, pSend = send.get()](
                                bool bOk, const std::string& sWhy) {
                              m_console.progress(
                                  bOk ? "DCC: sent " + formatSize(nSize) + " " + printable(sLabel)
                                      : "DCC: sending failed " + printable(sLabel) + ": " + sWhy,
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
    m_passiveSends[offer.sToken] = PassiveSend{foldNick(sNick), send};
    send->awaitAnswer();
  } else {
    auto acceptor = openAcceptor(m_io, *listen, m_settings.nFirstPort, m_settings.nLastPort);
    if (!acceptor) {
      m_console.print("DCC: no free port to offer " + printable(sName) + " on");
      return Offered::Failed;
    }
    offer.nPort = acceptor->local_endpoint().port();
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

void DccManager::followNick(const Prefix& old, const std::string& sNew) {
  m_asked.followNick(old, sNew);
  for (auto& [sToken, pending] : m_passiveSends) {
    if (pending.sNickKey == foldNick(old.sNick)) pending.sNickKey = foldNick(sNew);
  }
}

void DccManager::handleDcc(const Prefix& sender, const std::string& sAccount,
                           const std::string& sArguments) {
  const std::string& sNick = sender.sNick;
  const auto offer = parseDccSend(sArguments);
  if (!offer) {
    m_console.print("DCC: ignored \"" + printable(sArguments) + "\" from " + sNick);
    return;
  }
  // The answer to a passive offer of ours: the contact listens, we connect.
  const auto pending = m_passiveSends.find(offer->sToken);
  if (!offer->sToken.empty() && offer->nPort != 0 && pending != m_passiveSends.end()) {
    if (pending->second.sNickKey != foldNick(sNick)) {
      m_console.print("DCC: ignored an answer to a passive offer from " + sNick);
      return;
    }
    std::error_code error;
    const auto address = asio::ip::make_address(offer->sAddress, error);
    const auto send = pending->second.send;
    m_passiveSends.erase(pending);
    if (error || !isConnectable(address)) return send->cancel("the receiver named a bad address");
    send->connectTo({address, offer->nPort});
    return;
  }
  const std::string sRefused =
      "DCC: refused \"" + printable(offer->sFileName) + "\" from " + printable(sNick) + ": ";
  if (!m_asked.take(sender, sAccount)) {
    m_console.print(sRefused + "no file was asked of " +
                    printable(AskedSenders::describe(sender, sAccount)));
    return;
  }
  if (const auto sWhy = refusal(*offer)) {
    m_console.print(sRefused + *sWhy);
    return;
  }
  acceptOffer(sNick, *offer);
}

std::optional<std::string> DccManager::refusal(const DccOffer& offer) const {
  const std::string sSize = formatSize(offer.nSize) + " is ";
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

void DccManager::acceptOffer(const std::string& sNick, const DccOffer& offer) {
  const std::string sName = hosts::safeFileName(offer.sFileName);
  const std::uint64_t nSize = offer.nSize;
  std::shared_ptr<DccReceive> receive;
  try {
    receive = std::make_shared<DccReceive>(m_io, m_settings.receivedFolder, sName, nSize,
                                           m_settings.timeouts());
  } catch (const std::exception& error) {
    m_console.print("DCC: cannot save \"" + printable(offer.sFileName) + "\": " + error.what());
    return;
  }
  receive->keepOn(m_keeper.get_executor());
  const std::string sLabel = "from " + sNick + ": " + sName;
  receive->setEvents(eventsFor(
      sLabel, nSize,
      [this, sLabel, nSize, pReceive = receive.get()](bool bOk, const std::string& sWhy) {
        m_console.progress(bOk ? "DCC: received " + formatSize(nSize) + " " + printable(sLabel) +
                                     " saved as " + pReceive->savedPath().string()
                               : "DCC: receiving failed " + printable(sLabel) + ": " + sWhy,
                           true);
        untrack(pReceive);
      }));
  track(receive);
  if (offer.isPassiveRequest()) {
    const auto listen = listenAddress();
    auto acceptor = listen
                        ? openAcceptor(m_io, *listen, m_settings.nFirstPort, m_settings.nLastPort)
                        : std::nullopt;
    if (!acceptor) return receive->cancel("no free port to receive on");
    DccOffer answer = offer;
    answer.sAddress = publicAddress(*listen);
    answer.nPort = acceptor->local_endpoint().port();
    receive->acceptOn(std::move(*acceptor));
    m_sendCtcp(sNick, formatCtcp("DCC", formatDccSend(answer)));
    return;
  }
  std::error_code error;
  const auto address = asio::ip::make_address(offer.sAddress, error);
  if (error || !isConnectable(address)) return receive->cancel("the offer names a bad address");
  receive->connectTo({address, offer.nPort});
}

}  // namespace velmora::irc
