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

/// A receiver's wish to continue a cut transfer, and the sender's consent, in the form every
/// client that resumes speaks:
///   DCC RESUME <file name> <port> <position> [<token>]
///   DCC ACCEPT <file name> <port> <position> [<token>]
/// The port names the offer (0 with the token for a passive one); the position is where the
/// receiver's copy ends. Clients name the file loosely (some send "file.ext"), so an offer is
/// known by its port or token, never by the name.
struct DccResume {
  bool bAccept = false;  // ACCEPT: the sender's answer; else RESUME: the receiver's wish
  std::string sFileName;
  std::uint16_t nPort = 0;
  std::uint64_t nPosition = 0;
  std::string sToken;
};

/// The arguments of a CTCP "DCC" message ("SEND ..."); empty for anything else or a malformed
/// offer.
std::optional<DccOffer> parseDccSend(std::string_view sArguments);

/// The arguments of the CTCP "DCC" message for an offer. The file name is quoted when it holds
/// a blank; quotes and control characters in it become "_".
std::string formatDccSend(const DccOffer& offer);

/// The arguments of "DCC RESUME ..." or "DCC ACCEPT ..."; empty for anything else, or for a
/// port or position that is not a number (a negative one included).
std::optional<DccResume> parseDccResume(std::string_view sArguments);
std::string formatDccResume(const DccResume& resume);

/// "127.0.0.1" <-> "2130706433"; IPv6 text passes unchanged. Empty for what is neither.
std::string dccAddressField(std::string_view sAddress);
std::string addressFromDccField(std::string_view sField);

}  // namespace velmora::irc
