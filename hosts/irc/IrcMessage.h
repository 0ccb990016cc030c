// IRC protocol lines: parsing what the server sends (IRCv3 tags, prefix, command, parameters),
// formatting what the host sends, CTCP framing, and the nick comparison the server uses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::irc {

/// Where a message came from: "nick!user@host", or a server name alone.
struct Prefix {
  std::string sNick;  // or the server name when there is no "!" or "@"
  std::string sUser;
  std::string sHost;
  /// The prefix as it was sent.
  std::string sRaw;
};

struct IrcMessage {
  std::map<std::string, std::string> tags;  // IRCv3 message tags, values unescaped
  std::optional<Prefix> prefix;
  std::string sCommand;  // upper-cased; numerics stay digits ("001")
  std::vector<std::string> params;

  /// The parameter at an index, or empty when there is none.
  const std::string& param(std::size_t nIndex) const;
};

/// Parses one line without its line end. Empty when the line holds no command.
std::optional<IrcMessage> parseMessage(std::string_view sLine);

/// A line to send, without its line end: the command, its middle parameters and, when given,
/// a trailing parameter (always sent with ":" so it may hold blanks or be empty). CR, LF and NUL
/// never reach the line: they are dropped.
std::string formatMessage(std::string_view sCommand, const std::vector<std::string>& middle,
                          std::optional<std::string_view> sTrailing = std::nullopt);

/// The number of bytes one line may hold, line end included, as RFC 1459 fixes it.
inline constexpr std::size_t kLineLimit = 512;

/// CTCP: a text framed by \x01 (a DCC offer, VERSION, an ACTION).
struct Ctcp {
  std::string sCommand;  // upper-cased
  std::string sArguments;
};
std::optional<Ctcp> parseCtcp(std::string_view sText);
std::string formatCtcp(std::string_view sCommand, std::string_view sArguments);

/// Nick comparison under the rfc1459 case mapping (A-Z and []\~ fold to a-z and {}|^), the
/// default that servers announce.
std::string foldNick(std::string_view sNick);
bool sameNick(std::string_view a, std::string_view b);

}  // namespace velmora::irc
