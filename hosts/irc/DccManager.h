// The host's DCC policy. Files that "#/dropfile " lines name are offered to the contact as DCC
// SEND, actively (we listen on an address and port of our range) or passively (the contact
// listens: for a sender that cannot accept connections, behind NAT). Offers that arrive are
// taken only from the user an open request reached (a listing or a file asked for, and not yet
// answered by a file), only when they fit the size limit and the received folder's free space,
// and saved under a safe, new name in the received-files folder once complete. A cut copy is
// kept under a hidden partial name and continued (DCC RESUME) when the same sender offers the
// same name and size again; an open offer of ours is resumed for the contact it went to. Transfers
// run side by side on the network's io_context, at most the limit at once, each cut when it falls
// below the pace floor.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/common/console/Audit.h"
#include "hosts/common/console/Console.h"
#include "hosts/common/console/TransferLimits.h"
#include "hosts/irc/AskedSenders.h"
#include "hosts/irc/DccOffer.h"
#include "hosts/irc/DccTransfer.h"

namespace velmora::irc {

struct DccSettings {
  std::string sListenAddress;  // empty: the local address of the link to the IRC server
  std::string sPublicAddress;  // what offers name; empty: the listen address
  std::uint16_t nFirstPort = 0;
  std::uint16_t nLastPort = 0;  // 0 and 0: any free port
  std::chrono::seconds offerTimeout = TransferTimeouts{}.offer;
  hosts::TransferLimits limits;
  std::chrono::seconds requestLifetime{600};  // how long an open request waits for its file
  bool bPassive = false;
  std::filesystem::path receivedFolder;

  TransferTimeouts timeouts() const {
    return {offerTimeout, limits.window, limits.nMinBytesPerSecond};
  }
};

class DccManager {
 public:
  /// Sends a CTCP text (already framed) privately to a nick.
  using SendCtcp = std::function<void(const std::string& sNick, const std::string& sCtcp)>;
  /// Sends a line to the server, in turn with the others.
  using SendLine = std::function<void(const std::string& sLine)>;
  /// The local address of the link to the IRC server, when connected.
  using LocalAddress = std::function<std::optional<asio::ip::address>()>;

  DccManager(asio::io_context& io, DccSettings settings, hosts::Console& console, SendCtcp sendCtcp,
             SendLine sendLine, LocalAddress localAddress);

  /// Called with an offer just before it goes to the nick.
  using Announce = std::function<void(const DccOffer& offer)>;

  enum class Offered { Yes, Failed, Busy };
  /// Offers a file to a nick; Failed when it cannot be offered, Busy when the most transfers
  /// at once are running (the console says why).
  Offered offerFile(const std::string& sNick, const std::string& sPath, const Announce& announce);
  /// A request that may be answered with a file is about to go to the nick: the server is
  /// asked who holds it first.
  void expectFileFrom(const std::string& sNick);
  /// A reply of the server: true when it answered a lookup of expectFileFrom.
  bool handleReply(const IrcMessage& message);
  /// The arguments of a CTCP DCC message from a user, with its account when the server names
  /// one.
  void handleDcc(const Prefix& sender, const std::string& sAccount, const std::string& sArguments);
  /// A nick changed: its open requests and pending offers follow it.
  void followNick(const Prefix& old, const std::string& sNew);
  /// Receives how each file sent ended (to the nick offered it), on the network's thread.
  void onSendEnded(std::function<void(const hosts::TransferRecord&)> report) {
    m_sendEnded = std::move(report);
  }
  /// Cuts every transfer and offer, each reported with the reason (the host is closing).
  void cancelAll(const std::string& sReason);

  void setPassive(bool bPassive) { m_settings.bPassive = bPassive; }
  bool passive() const { return m_settings.bPassive; }
  std::size_t runningTransfers() const { return m_transfers.size(); }

 private:
  void reportSend(const DccSend& send, const std::string& sNick, const std::string& sName, bool bOk,
                  const std::string& sWhy, std::chrono::steady_clock::time_point started) const;
  // An offer of ours not yet connected: who it went to, and the send it starts.
  struct OpenSend {
    std::string sNickKey;
    std::shared_ptr<DccSend> send;
  };

  /// Why an offer is refused before anything is connected or written, if it is.
  std::optional<std::string> refusal(const DccOffer& offer) const;
  /// sIdentity: who sent it, as the asked senders know them; a cut copy from the same sender
  /// of the same name and size is continued.
  void acceptOffer(const std::string& sNick, const std::string& sIdentity, const DccOffer& offer);
  std::optional<asio::ip::address> listenAddress() const;
  std::string publicAddress(const asio::ip::address& listen) const;
  TransferEvents eventsFor(const std::string& sLabel, std::uint64_t nSize,
                           std::function<void(bool, const std::string&)> onFinished);
  void track(const std::shared_ptr<DccTransfer>& transfer);
  void untrack(const DccTransfer* pTransfer);

  asio::io_context& m_io;
  DccSettings m_settings;
  std::function<void(const hosts::TransferRecord&)> m_sendEnded;
  std::string m_sStopReason;  // set by cancelAll: the host stopped what still runs
  hosts::Console& m_console;
  SendCtcp m_sendCtcp;
  SendLine m_sendLine;
  LocalAddress m_localAddress;
  AskedSenders m_asked;
  /// A receiver asks to continue a cut copy of one of our open offers.
  void handleResume(const std::string& sNick, const DccResume& resume);
  /// A sender agrees to continue our cut copy of its offer.
  void handleAccept(const std::string& sNick, const DccResume& accept);
  /// Connects to the offer, or listens for a passive one and answers it.
  void startReceive(const std::string& sNick, const DccOffer& offer,
                    const std::shared_ptr<DccReceive>& receive);
  // An offer taken whose sender was asked to resume, until it answers.
  struct PendingResume {
    std::string sNickKey;
    std::shared_ptr<DccReceive> receive;
    DccOffer offer;
  };
  std::map<std::string, PendingResume> m_pendingResumes;  // by "port N" or "token T"

  std::map<std::string, OpenSend> m_passiveSends;   // by token
  std::map<std::uint16_t, OpenSend> m_activeSends;  // by the port offered
  std::set<std::shared_ptr<DccTransfer>> m_transfers;
  // Flushes and names complete received files off the network's thread; the first member to
  // go, so that a file being named is named before anything it needs goes.
  asio::thread_pool m_keeper{1};
};

}  // namespace velmora::irc
