// Plain commands: how a contact who has no plug-in, only an ordinary chat client, uses a share.
// They send the serving host a message of "!" and a client command, in the words the plug-in's
// own "/xclient" takes ("!begin", "!status", "!dir", "!cd Music", "!cd ..", "!get Song.ogg",
// "!end"). The host hands "/xclient" and the rest to the serving plug-in's own ParseCommand,
// which builds the very notify message the contact's plug-in would have sent, and delivers it
// to the same plug-in's ReceiveNotify from the contact's identity. So the plug-in's parser is
// the one source of the commands, and a plain request is served, or refused, exactly as the
// same request from a contact's plug-in; only the form the answer is shown in is the plain
// client's own (PlainAnswer.h).
//
// "!help" is the host's: the plug-in's help is a notice for its own user. Any other word that
// would show the serving user something ("!hello" opens the plug-in's help box) is answered
// with the host's help too, and the notice is held back; a word the plug-in does not take gets
// one line pointing to "!help". Text that is not "!" and a word is no command and gets nothing.
#pragma once

#include <optional>

#include "hosts/common/HostedPlugin.h"

namespace velmora::hosts {

/// The host's own words in the plain help.
struct PlainWording {
  TextView sHowToSend;    // what a command is sent as: "a private message", "a chat message"
  TextView sFileArrival;  // ends the "!get" line: how a file reaches the contact on this host
};

struct PlainCommandAnswer {
  enum class Kind {
    Request,  // delivered: call is ReceiveNotify's outcome (not handled: the plug-in is silent)
    Help,     // sAnswer is the host's help
    Unknown,  // sAnswer points to "!help"
    Failed,   // ParseCommand failed: call says how
  };
  Kind kind = Kind::Unknown;
  CallOutcome call;
  Text sRequest;  // Request: the notify message the plug-in built
  Text sAnswer;   // Help, Unknown: the host's own answer, lines separated by CR LF
};

/// "!" and a word that begins with a letter: "!", "! x" and "!!!" are chat.
bool isPlainCommand(TextView sText);

/// Carries out a plain command from sContactName; nothing when sText is no plain command.
std::optional<PlainCommandAnswer> receivePlainCommand(HostedPlugin& plugin, TextView sText,
                                                      TextView sContactName,
                                                      plugin::ObjectRef oConversation,
                                                      const PlainWording& wording);

/// The host's answer to "!help": how to send a command, the commands, and how a file arrives.
Text plainCommandHelp(const PlainWording& wording);

/// A request whose answer may be a file (the file asked for, or a listing too long for chat):
/// a notify message asking for a file or a listing, or the plain command that asks for one.
bool mayBeAnsweredWithFile(TextView sRequest);

}  // namespace velmora::hosts
