// How every host reads what a user types and what a plug-in hands back: a typed command word
// and its argument, the lines of a text, and the "#/dropfile " lines that ask the host to send
// a file.
//
// Line ends: CR LF, a lone CR and a lone LF each end one line. The plug-in writes CR LF; a
// lone CR or LF still ends a line, because no host can show or carry a bare CR inside a line
// (a console would overwrite the line with what follows, an IRC server would cut it there),
// and a "#/dropfile " line must end where the host shows it ending.
//
// Command words: "/" and at least one character up to the first blank. "/" alone and "/" with
// a blank after it ("/ x") name no command word: they are chat, sent as typed, and never reach
// ParseCommand, whose command word would be empty.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/NativePlatform.h"
#include "platform/Text.h"

namespace velmora::hosts {

struct CommandLine {
  Text sCommand;     // the command word with its "/"
  Text sCommandArg;  // everything after the blank that follows the word, unchanged
};

/// A line that begins with a command word; nothing for chat text.
std::optional<CommandLine> splitCommandLine(TextView sLine);

/// The lines of a text, without their line ends; a text that ends with a line end has an
/// empty last line, and the empty text is one empty line.
std::vector<Text> splitLines(TextView sText);

/// A file that a "#/dropfile " line names.
struct FileToSend {
  Text sDosPath;  // the whole rest of the line, blanks included, as the plug-in wrote it
  /// Where it is on this machine; empty when the path names nothing the mapping knows.
  std::filesystem::path nativePath;
  Text sProblem;  // why there is no native path
};

/// What the host does with a returned text, in the order the text gives.
struct HostActions {
  std::vector<Text> messages;  // every line that is no "#/dropfile " line, empty ones included
  std::vector<FileToSend> files;
};

/// Splits a returned text into chat lines and "#/dropfile " lines, resolving the paths of the
/// latter through the plug-in's drive mapping.
HostActions actionsFor(TextView sReply, const platform::NativeOptions& options);

}  // namespace velmora::hosts
