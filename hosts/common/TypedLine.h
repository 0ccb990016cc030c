// How the host reads what a user types and what a plug-in hands back: a typed command word and
// its argument, and the "#/dropfile " lines that ask the host to send a file.
#pragma once

#include <optional>
#include <vector>

#include "platform/Text.h"

namespace velmora::hosts {

struct CommandLine {
  Text sCommand;     // the command word with its "/"
  Text sCommandArg;  // everything after the blank that follows the word, unchanged
};

/// A line that begins with a command word: "/" and at least one character up to the first
/// blank or the end. Nothing for chat text ("/" alone, "/ x", or no "/" in front).
std::optional<CommandLine> splitCommandLine(TextView sLine);

inline constexpr TextView kDropFileMark = u"#/dropfile ";

struct OutgoingText {
  /// The text as the conversation shows it: every line but the "#/dropfile " lines.
  Text sShown;
  /// The path of each "#/dropfile " line, the whole rest of the line, blanks included.
  std::vector<Text> dropFiles;
};

/// Separates the "#/dropfile " lines of a message (lines end in CR LF or LF) from the rest.
OutgoingText separateDropFiles(TextView sMessage);

}  // namespace velmora::hosts
