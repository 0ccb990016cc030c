/*
 * Chooses the console wording for a plug-in call's outcome and for a message that went out. A
 * failed call is tested first, then empty text, so the text counts only after success;
 * network-bound text passes through printable before it is shown.
 */
#include "hosts/common/console/ConsoleLines.h"

#include "hosts/common/console/Console.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {

TypedVerdict typedVerdict(const CallOutcome& call, bool bInConversation,
                          std::string_view sHostCommands, std::string_view sPickConversation) {
  if (!call.bSucceeded) return {false, "*** the command failed: " + toUtf8(call.failureText())};
  if (call.sText.empty()) {
    // Handled without text: nothing is sent and nothing is printed.
    if (call.bHandled) return {};
    return {false, "*** unknown command; " + std::string(sHostCommands)};
  }
  if (!bInConversation) {
    return {false, "*** not sent (pick a conversation with " + std::string(sPickConversation) +
                       "): " + printable(toUtf8(call.sText))};
  }
  return {true, {}};
}

std::optional<std::string> unsentAnswerLine(const CallOutcome& call, std::string_view sFrom) {
  if (!call.bSucceeded) {
    return "*** the plug-in failed on the request from " + std::string(sFrom) + ": " +
           toUtf8(call.failureText());
  }
  // Whatever text the call leaves is sent, as the plug-in expects of its host.
  if (call.sText.empty())
    return "*** (the request from " + std::string(sFrom) + " was not answered)";
  return std::nullopt;
}

std::string sentLine(std::string_view sTo, const std::string& sText) {
  if (session::splitNotifyMessage(fromUtf8(sText))) {
    // Drops the first byte of the UTF-8 text, so the line starts after it.
    return "-> " + std::string(sTo) + " (request): " + printable(sText.substr(1));
  }
  return "-> " + std::string(sTo) + ": " + printable(sText);
}

}  // namespace velmora::hosts
