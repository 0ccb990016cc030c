// The CTCP DCC SEND offer, in the form every IRC client understands:
//   DCC SEND <file name> <address> <port> <size> [<token>]
// The address is an IPv4 address as one unsigned 32-bit decimal number (or an IPv6 address in
// text). Port 0 with a token is a passive (reverse) offer: the sender cannot accept connections
// and asks the receiver to listen; the receiver answers with the same offer carrying its own
// address and port and the token, and the sender connects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::irc {

struct DccOffer {
  std::string sFileName;  // as the sender wrote it: never a path to trust
  std::string sAddress;   // dotted IPv4 or IPv6 text
  std::uint16_t nPort = 0;
  std::uint64_t nSize = 0;
  std::string sToken;  // empty unless passive

  bool isPassiveRequest() const { return nPort == 0 && !sToken.empty(); }
};

/// The arguments of a CTCP "DCC" message ("SEND ..."); empty for anything else or a malformed
/// offer.
std::optional<DccOffer> parseDccSend(std::string_view sArguments);

/// The arguments of the CTCP "DCC" message for an offer. The file name is quoted when it holds
/// a blank; quotes and control characters in it become "_".
std::string formatDccSend(const DccOffer& offer);

/// "127.0.0.1" <-> "2130706433"; IPv6 text passes unchanged. Empty for what is neither.
std::string dccAddressField(std::string_view sAddress);
std::string addressFromDccField(std::string_view sField);

}  // namespace velmora::irc
