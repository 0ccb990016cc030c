// The host's own commands at the prompt. They begin with "." and a letter, which no command
// of the plug-in does ("/..."), and which chat rarely does; "..", a letter and more sends the
// line without its first dot as chat, and every other line is chat as typed ("...", ". ok").
//   .as NAME   speak as NAME (.as alone: the next participant)
//   .who       who is in the conversation, and where their folders are
//   .files     the files that arrived for a participant (.files NAME)
//   .help      the host's commands
//   .quit      leave (so does the end of the input)
#pragma once

#include <string>
#include <string_view>

namespace velmora::hosts::chat {

struct HostCommand {
  enum class Kind { Chat, As, Who, Files, Help, Quit, Unknown };
  Kind kind = Kind::Chat;
  /// Chat: the text to send; As, Files: the name (may be empty); Unknown: the word.
  std::string sArgument;
};

HostCommand parseHostCommand(std::string_view sLine);

/// The lines of the host's help.
const char* hostCommandHelp();

}  // namespace velmora::hosts::chat
