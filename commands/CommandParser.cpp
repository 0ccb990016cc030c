/*
 * Turns a typed command word and its argument into an Action, with a notify message when the
 * contact's server has to be asked. The command word picks the branch: one looks the whole
 * argument up in a table, the other goes by its first three characters. No state is kept between
 * calls, and input that matches nowhere yields the default ParsedCommand, NotHandled with an empty
 * request.
 */
#include "commands/CommandParser.h"

#include <array>
#include <utility>

#include "session/NotifyMessage.h"

namespace velmora::commands {
namespace {

ParsedCommand parseServerCommand(const Text& sLowerArg) {
  static constexpr std::array<std::pair<TextView, Action>, 6> kServerCommands{{
      {u"on", Action::TurnOn},
      {u"setdir", Action::ShowWindow},
      {u"off", Action::ServerOff},
      {u"help", Action::ShowHelp},
      {u"forceend", Action::ForceEnd},
      {u"status", Action::ShowStatus},
  }};
  for (const auto& [sWord, action] : kServerCommands) {
    if (sLowerArg == sWord) return {action, {}};
  }
  return {};
}

ParsedCommand parseClientCommand(const Text& sCommandArg) {
  namespace code = session::code;
  // A short argument just gives a short key, so "cd" without its space matches nothing, while
  // "Directory" gives "dir" and asks for a listing.
  const Text sKey = lowerAscii(TextView(sCommandArg).substr(0, 3));
  auto request = [](TextView sCode, TextView sText) {
    return ParsedCommand{Action::SendRequest, session::buildNotifyMessage(sCode, sText)};
  };
  if (sKey == u"sta") return request(code::kStatus, u"!Status");
  if (sKey == u"hel") return {Action::ShowHelp, {}};
  if (sKey == u"end") return request(code::kEnd, u"!End Session");
  if (sKey == u"beg") return request(code::kBegin, u"!Begin session");
  // The argument goes on as typed, so a file name keeps its case: "Get Notes.TXT" is sent as "!Get
  // Notes.TXT".
  if (sKey == u"get") return request(code::kGet, u"!" + sCommandArg);
  if (sKey == u"cd ") return request(code::kCd, u"!" + sCommandArg);
  if (sKey == u"dir") return request(code::kDir, u"!dir");
  return {};
}

}  // namespace

ParsedCommand parseCommand(const Text& sCommand, const Text& sCommandArg) {
  // The command words are ASCII: they compare without regard to ASCII case, whatever the
  // file system's rule for names on disk.
  const Text sLowerCommand = lowerAscii(sCommand);
  if (sLowerCommand == kServerCommandWord) return parseServerCommand(lowerAscii(sCommandArg));
  if (sLowerCommand == kClientCommandWord) return parseClientCommand(sCommandArg);
  return {};
}

}  // namespace velmora::commands
