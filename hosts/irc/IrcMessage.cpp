/*
 * Converts between raw IRC text and its parts: whole messages, CTCP requests inside a message
 * text, and nicks folded for comparison. parseMessage eats a view of the line from the front, in
 * the fixed order tags, prefix, command, parameters, with nextWord moving the view on at each
 * step. formatMessage goes the other way and filters characters that would break the line. The
 * functions keep no state between calls.
 */
#include "hosts/irc/IrcMessage.h"

#include <algorithm>
#include <cctype>

namespace velmora::irc {
namespace {

// param() returns a reference, so a missing parameter needs a string that outlives the call; this
// one lives as long as the program.
const std::string kNoParam;

// IRCv3 tag values escape ";", blanks, backslashes, CR and LF.
std::string unescapeTagValue(std::string_view sValue) {
  std::string sOut;
  // One pass from left to right, so an escaped backslash cannot begin another escape: \\s becomes
  // a backslash and an "s", not a blank.
  for (std::size_t i = 0; i < sValue.size(); ++i) {
    if (sValue[i] != '\\') {
      sOut.push_back(sValue[i]);
      continue;
    }
    if (++i == sValue.size()) break;  // a lone trailing backslash is dropped
    switch (sValue[i]) {
      case ':':
        sOut.push_back(';');
        break;
      case 's':
        sOut.push_back(' ');
        break;
      case 'r':
        sOut.push_back('\r');
        break;
      case 'n':
        sOut.push_back('\n');
        break;
      default:
        // Covers the doubled backslash, and for an unknown escape drops the backslash and keeps
        // the character.
        sOut.push_back(sValue[i]);
    }
  }
  return sOut;
}

std::map<std::string, std::string> parseTags(std::string_view sTags) {
  std::map<std::string, std::string> tags;
  // "a=1;b;;c=" gives a as "1" and both b and c as empty; the empty piece is skipped. When a key
  // comes twice, the later value wins.
  while (!sTags.empty()) {
    const std::size_t nEnd = std::min(sTags.find(';'), sTags.size());
    const std::string_view sTag = sTags.substr(0, nEnd);
    const std::size_t nEqual = sTag.find('=');
    if (!sTag.empty()) {
      tags[std::string(sTag.substr(0, nEqual))] = nEqual == std::string_view::npos
                                                      ? std::string()
                                                      : unescapeTagValue(sTag.substr(nEqual + 1));
    }
    // The last tag has no ";" after it, so nEnd + 1 would pass the end, which remove_prefix does
    // not allow.
    sTags.remove_prefix(std::min(nEnd + 1, sTags.size()));
  }
  return tags;
}

Prefix parsePrefix(std::string_view sRaw) {
  Prefix prefix;
  prefix.sRaw = std::string(sRaw);
  // The host is cut off first, so a "!" is looked for only before the "@". "bob!b@home" gives bob,
  // b and home; a bare server name lands whole in sNick with sUser empty, which is how IrcHost
  // recognises servers.
  const std::size_t nAt = sRaw.find('@');
  const std::string_view sBeforeHost = sRaw.substr(0, nAt);
  if (nAt != std::string_view::npos) prefix.sHost = std::string(sRaw.substr(nAt + 1));
  const std::size_t nBang = sBeforeHost.find('!');
  prefix.sNick = std::string(sBeforeHost.substr(0, nBang));
  if (nBang != std::string_view::npos) prefix.sUser = std::string(sBeforeHost.substr(nBang + 1));
  return prefix;
}

// Takes the next blank-separated word; runs of blanks count as one separator.
std::string_view nextWord(std::string_view& sRest) {
  const std::size_t nStart = sRest.find_first_not_of(' ');
  if (nStart == std::string_view::npos) {
    sRest = {};
    return {};
  }
  // The returned word is a view into the caller's text, valid only as long as that text. The blank
  // after the word stays in sRest for the next call to skip.
  sRest.remove_prefix(nStart);
  const std::size_t nEnd = std::min(sRest.find(' '), sRest.size());
  const std::string_view sWord = sRest.substr(0, nEnd);
  sRest.remove_prefix(nEnd);
  return sWord;
}

// A line end inside a part would let it begin a second command: "hi\r\nQUIT" goes out as the
// harmless text "hiQUIT".
void appendClean(std::string& sLine, std::string_view sPart) {
  for (const char c : sPart) {
    if (c != '\r' && c != '\n' && c != '\0') sLine.push_back(c);
  }
}

// IRC's traditional case mapping treats these four symbols as case pairs besides the letters, so
// "Bob[1]" and "bob{1}" are one nick. Other bytes stay as they are, whatever the locale.
char foldNickChar(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  switch (c) {
    case '[':
      return '{';
    case ']':
      return '}';
    case '\\':
      return '|';
    case '~':
      return '^';
    default:
      return c;
  }
}

}  // namespace

const std::string& IrcMessage::param(std::size_t nIndex) const {
  return nIndex < params.size() ? params[nIndex] : kNoParam;
}

std::optional<IrcMessage> parseMessage(std::string_view sLine) {
  while (!sLine.empty() && (sLine.back() == '\r' || sLine.back() == '\n')) sLine.remove_suffix(1);
  IrcMessage message;
  std::string_view sRest = sLine;
  if (sRest.starts_with('@')) {
    sRest.remove_prefix(1);
    message.tags = parseTags(nextWord(sRest));
  }
  sRest.remove_prefix(std::min(sRest.find_first_not_of(' '), sRest.size()));
  if (sRest.starts_with(':')) {
    sRest.remove_prefix(1);
    message.prefix = parsePrefix(nextWord(sRest));
  }
  const std::string_view sCommand = nextWord(sRest);
  // An empty line, or one with nothing but tags or a prefix, is no message.
  if (sCommand.empty()) return std::nullopt;
  message.sCommand.resize(sCommand.size());
  std::transform(sCommand.begin(), sCommand.end(), message.sCommand.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // A ":" at the start of a word makes the rest the last parameter, blanks included and possibly
  // empty: "bob :hi  there" gives "bob" and "hi  there". A colon further inside a word is ordinary
  // text.
  for (;;) {
    sRest.remove_prefix(std::min(sRest.find_first_not_of(' '), sRest.size()));
    if (sRest.empty()) break;
    if (sRest.starts_with(':')) {
      message.params.emplace_back(sRest.substr(1));
      break;
    }
    message.params.emplace_back(nextWord(sRest));
  }
  return message;
}

std::string formatMessage(std::string_view sCommand, const std::vector<std::string>& middle,
                          std::optional<std::string_view> sTrailing) {
  std::string sLine;
  appendClean(sLine, sCommand);
  for (const std::string& sParam : middle) {
    sLine.push_back(' ');
    appendClean(sLine, sParam);
  }
  // An empty trailing part still writes " :", which reads back as an empty parameter, while
  // nullopt writes nothing. Middle parameters must not contain blanks, or they read back as
  // several.
  if (sTrailing) {
    sLine += " :";
    appendClean(sLine, *sTrailing);
  }
  return sLine;
}

std::optional<Ctcp> parseCtcp(std::string_view sText) {
  // At least two characters are needed so that one is left for back() after the opening mark is
  // removed. Two marks alone pass this test but have no command and are refused below.
  if (sText.size() < 2 || sText.front() != '\x01') return std::nullopt;
  sText.remove_prefix(1);
  if (sText.back() == '\x01') sText.remove_suffix(1);  // some clients drop the closing mark
  const std::size_t nBlank = std::min(sText.find(' '), sText.size());
  Ctcp ctcp;
  ctcp.sCommand.resize(nBlank);
  std::transform(sText.begin(), sText.begin() + static_cast<std::ptrdiff_t>(nBlank),
                 ctcp.sCommand.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (nBlank < sText.size()) ctcp.sArguments = std::string(sText.substr(nBlank + 1));
  if (ctcp.sCommand.empty()) return std::nullopt;
  return ctcp;
}

std::string formatCtcp(std::string_view sCommand, std::string_view sArguments) {
  std::string sText = "\x01";
  sText += sCommand;
  if (!sArguments.empty()) {
    sText.push_back(' ');
    for (const char c : sArguments) {
      // A mark inside the arguments would end the CTCP early, so it is left out.
      if (c != '\x01') sText.push_back(c);
    }
  }
  sText.push_back('\x01');
  return sText;
}

// The result serves as a key for a contact as well as for comparison; it is not meant for display
// or sending.
std::string foldNick(std::string_view sNick) {
  std::string sFolded(sNick);
  std::transform(sFolded.begin(), sFolded.end(), sFolded.begin(), foldNickChar);
  return sFolded;
}

bool sameNick(std::string_view a, std::string_view b) {
  return foldNick(a) == foldNick(b);
}

}  // namespace velmora::irc
