// The host's DCC policy. Files that "#/dropfile " lines name are offered to the contact as DCC
// SEND, actively (we listen on an address and port of our range) or passively (the contact
// listens: for a sender that cannot accept connections, behind NAT). Offers that arrive are
// taken only from a nick with an open request (a listing or a file asked for, and not yet
// answered by a file) and saved under a safe, new name in the received-files folder.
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

#include "hosts/common/OpenRequests.h"
#include "hosts/common/console/Console.h"
#include "hosts/irc/DccOffer.h"
#include "hosts/irc/DccTransfer.h"

namespace velmora::irc {

struct DccSettings {
  std::string sListenAddress;  // empty: the local address of the link to the IRC server
  std::string sPublicAddress;  // what offers name; empty: the listen address
  std::uint16_t nFirstPort = 0;
  std::uint16_t nLastPort = 0;  // 0 and 0: any free port
  TransferTimeouts timeouts;
  std::chrono::seconds requestLifetime{600};  // how long an open request waits for its file
  bool bPassive = false;
  std::filesystem::path receivedFolder;
};

class DccManager {
 public:
  /// Sends a CTCP text (already framed) privately to a nick.
  using SendCtcp = std::function<void(const std::string& sNick, const std::string& sCtcp)>;
  /// The local address of the link to the IRC server, when connected.
  using LocalAddress = std::function<std::optional<asio::ip::address>()>;

  DccManager(asio::io_context& io, DccSettings settings, hosts::Console& console, SendCtcp sendCtcp,
             LocalAddress localAddress);

  /// Called with an offer just before it goes to the nick.
  using Announce = std::function<void(const DccOffer& offer)>;

  /// Offers a file to a nick; false when it cannot be offered (the console says why).
  bool offerFile(const std::string& sNick, const std::string& sPath, const Announce& announce);
  /// A request that may be answered with a file went to the nick.
  void expectFileFrom(const std::string& sNick);
  /// The arguments of a CTCP DCC message from a nick.
  void handleDcc(const std::string& sNick, const std::string& sArguments);
  /// A nick changed: its open requests and pending offers follow it.
  void followNick(const std::string& sOld, const std::string& sNew);

  void setPassive(bool bPassive) { m_settings.bPassive = bPassive; }
  bool passive() const { return m_settings.bPassive; }
  std::size_t runningTransfers() const { return m_transfers.size(); }

 private:
  struct PassiveSend {
    std::string sNickKey;
    std::shared_ptr<DccSend> send;
  };

  bool takeOpenRequest(const std::string& sNick);
  void acceptOffer(const std::string& sNick, const DccOffer& offer);
  std::optional<asio::ip::address> listenAddress() const;
  std::string publicAddress(const asio::ip::address& listen) const;
  TransferEvents eventsFor(const std::string& sLabel, std::uint64_t nSize,
                           std::function<void(bool, const std::string&)> onFinished);
  void track(const std::shared_ptr<DccTransfer>& transfer);
  void untrack(const DccTransfer* pTransfer);

  asio::io_context& m_io;
  DccSettings m_settings;
  hosts::Console& m_console;
  SendCtcp m_sendCtcp;
  LocalAddress m_localAddress;
  hosts::OpenRequests m_openRequests;                 // by folded nick
  std::map<std::string, PassiveSend> m_passiveSends;  // by token
  std::set<std::shared_ptr<DccTransfer>> m_transfers;
};

}  // namespace velmora::irc
