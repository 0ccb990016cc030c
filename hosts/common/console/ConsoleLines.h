// The lines a console host prints about the plug-in's answers, alike on every network: what
// became of a typed command, a request whose answer is not sent, and a message that went out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/HostedPlugin.h"

namespace velmora::hosts {

/// What becomes of a typed command's answer: its lines go to the conversation (bSend), or not,
/// and then sConsoleLine says why (empty: there is nothing to say).
struct TypedVerdict {
  bool bSend = false;
  std::string sConsoleLine;
};
/// sHostCommands: the host's own commands; sPickConversation: how to pick a conversation.
TypedVerdict typedVerdict(const CallOutcome& call, bool bInConversation,
                          std::string_view sHostCommands, std::string_view sPickConversation);

/// The line for a contact's request whose answer is not sent: the plug-in failed on it (the
/// contact is then told kRequestFailed) or left no text. Nothing when the answer is sent.
std::optional<std::string> unsentAnswerLine(const CallOutcome& call, std::string_view sFrom);

/// "-> TO (request): CODE..." for a notify message, "-> TO: TEXT" for anything else.
std::string sentLine(std::string_view sTo, const std::string& sText);

}  // namespace velmora::hosts
