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

ParsedCommand parseClientCommand(platform::Services& services, const Text& sCommandArg) {
  namespace code = session::code;
  const Text sKey = services.toLower(sCommandArg.substr(0, 3));
  auto request = [](TextView sCode, TextView sText) {
    return ParsedCommand{Action::SendRequest, session::buildNotifyMessage(sCode, sText)};
  };
  if (sKey == u"sta") return request(code::kStatus, u"!Status");
  if (sKey == u"hel") return {Action::ShowHelp, {}};
  if (sKey == u"end") return request(code::kEnd, u"!End Session");
  if (sKey == u"beg") return request(code::kBegin, u"!Begin session");
  if (sKey == u"get") return request(code::kGet, u"!" + sCommandArg);
  if (sKey == u"cd ") return request(code::kCd, u"!" + sCommandArg);
  if (sKey == u"dir") return request(code::kDir, u"!dir");
  return {};
}

}  // namespace

ParsedCommand parseCommand(platform::Services& services, const Text& sCommand,
                           const Text& sCommandArg) {
  const Text sLowerCommand = services.toLower(sCommand);
  if (sLowerCommand == kServerCommandWord) return parseServerCommand(services.toLower(sCommandArg));
  if (sLowerCommand == kClientCommandWord) return parseClientCommand(services, sCommandArg);
  return {};
}

}  // namespace velmora::commands
