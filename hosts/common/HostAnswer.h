// A plug-in call on behalf of what a host received, together with what the host must then do:
// the same three calls for every host (a typed line, a contact's notify message, a contact's
// plain "!" command), each outcome turned into chat lines and files by the plug-in's own rules.
#pragma once

#include <optional>
#include <string_view>

#include "hosts/common/HostedPlugin.h"
#include "hosts/common/PlainCommands.h"

namespace velmora::hosts {

/// What a contact is told when their request could not be served, or a file its answer names
/// cannot be sent; the details are the serving user's.
inline constexpr std::string_view kRequestFailed =
    "Sorry, the server could not answer that request";
inline constexpr std::string_view kFileCannotBeSent = "Sorry, the file cannot be sent";
inline constexpr std::string_view kTransfersBusy =
    "Sorry, too many files are being sent just now; ask again later";
/// What a contact is told, once, when they ask faster than they are answered: their requests
/// (and the answers still owed to them) are dropped until they slow down.
inline constexpr std::string_view kTooManyRequests =
    "Sorry, too many requests: wait for the answers, then ask again";

struct HostAnswer {
  CallOutcome call;
  HostActions actions;  // what the returned text asks for; empty when the call failed
  std::optional<PlainCommandAnswer> plain;  // for a plain command: the host's part of it
};

/// A typed line that begins with a command word goes to the plug-in; nothing for chat.
std::optional<HostAnswer> answerTypedLine(HostedPlugin& plugin, TextView sLine,
                                          plugin::ObjectRef oConversation);

/// A contact's text that is a plain command or a notify message, from sContactName; nothing
/// for any other chat. wording: the host's words in the plain help. The answer to a plain
/// request carries the lines a plain client is shown (PlainAnswer.h).
std::optional<HostAnswer> answerContact(HostedPlugin& plugin, TextView sText, TextView sContactName,
                                        plugin::ObjectRef oConversation,
                                        const PlainWording& wording);

}  // namespace velmora::hosts
