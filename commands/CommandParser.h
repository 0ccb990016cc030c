// The typed commands: "/xdorvo" with a server command runs the local server; "/xclient" with a
// client command becomes a notify message for the contact's server. Parsing decides what a
// typed line means; the plug-in object carries it out.
#pragma once

#include "platform/Text.h"

namespace velmora::commands {

/// The two command words, as the user types them (matched without regard to case).
inline constexpr TextView kServerCommandWord = u"/xdorvo";
inline constexpr TextView kClientCommandWord = u"/xclient";

enum class Action {
  NotHandled,   // not one of the two command words, or not one of their commands
  TurnOn,       // /xdorvo on
  ShowWindow,   // /xdorvo setdir
  ServerOff,    // /xdorvo off
  ShowHelp,     // /xdorvo help, /xclient hel...
  ForceEnd,     // /xdorvo forceend
  ShowStatus,   // /xdorvo status
  SendRequest,  // any other client command: sRequest is the notify message to send
};

struct ParsedCommand {
  Action action = Action::NotHandled;
  Text sRequest;
};

/// Command words and server commands are compared whole, without regard to ASCII case; a
/// client command by its first three characters in ASCII lower case.
ParsedCommand parseCommand(const Text& sCommand, const Text& sCommandArg);

}  // namespace velmora::commands
