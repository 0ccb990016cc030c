/*
 * Passes received text to the plug-in and pairs the outcome with what the host must do next. A
 * typed line is offered as a command; a contact's text is tried as a plain command first and as a
 * notify message second. Both paths return nothing when the text is neither, and actions are
 * worked out only from the text of a successful call.
 */
#include "hosts/common/HostAnswer.h"

#include "hosts/common/PlainAnswer.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

HostAnswer answerOf(const HostedPlugin& plugin, CallOutcome call) {
  HostAnswer answer;
  answer.call = std::move(call);
  if (answer.call.bSucceeded) answer.actions = plugin.actionsFor(answer.call.sText);
  return answer;
}

}  // namespace

std::optional<HostAnswer> answerTypedLine(HostedPlugin& plugin, TextView sLine,
                                          plugin::ObjectRef oConversation) {
  std::optional<CallOutcome> call = plugin.typeCommand(sLine, oConversation);
  if (!call) return std::nullopt;
  return answerOf(plugin, std::move(*call));
}

std::optional<HostAnswer> answerContact(HostedPlugin& plugin, TextView sText, TextView sContactName,
                                        plugin::ObjectRef oConversation,
                                        const PlainWording& wording) {
  if (std::optional<PlainCommandAnswer> plain =
          receivePlainCommand(plugin, sText, sContactName, oConversation, wording)) {
    HostAnswer answer;
    answer.call = plain->call;
    // Only a request the plug-in served returned a text of its own, which a plain client is
    // shown in its own form.
    if (plain->kind == PlainCommandAnswer::Kind::Request && answer.call.bSucceeded) {
      answer.actions = plugin.actionsFor(answer.call.sText);
      if (const auto request = session::splitNotifyMessage(plain->sRequest)) {
        // Only the chat lines are replaced; the other actions from the same text stay. A request
        // that does not split keeps the lines as they were.
        answer.actions.messages = plainAnswerLines(plugin, request->sCode, answer.actions.messages,
                                                   Text(sContactName), oConversation);
      }
    }
    // Moved last, because the outcome, kind and request are read from it above.
    answer.plain = std::move(plain);
    return answer;
  }
  std::optional<CallOutcome> call = plugin.receiveChat(sText, sContactName, oConversation);
  if (!call) return std::nullopt;
  return answerOf(plugin, std::move(*call));
}

}  // namespace velmora::hosts
