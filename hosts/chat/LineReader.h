// Reading what the user types at the prompt: with line editing and history where the platform
// has them (GNU readline on a terminal), plain line reading otherwise (a pipe, a file, a
// console that edits lines itself).
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::hosts::chat {

class LineReader {
 public:
  virtual ~LineReader() = default;
  /// The next line without its line end; nothing at the end of the input.
  virtual std::optional<std::string> readLine(const std::string& sPrompt) = 0;
  /// True when the prompt and the typed line stay on the screen.
  virtual bool echoes() const = 0;
  /// Whole lines that Tab may complete what is typed to ("/xclient dir", ".as contact").
  virtual void offerCompletions(std::vector<std::string> lines) { (void)lines; }
};

/// Reads lines from input; shows the prompt only when the input is a terminal, since a line
/// read from a pipe is not echoed and a prompt would only clutter the transcript.
std::unique_ptr<LineReader> makePlainLineReader(std::istream& input, std::ostream& output,
                                                bool bTerminal);

/// The best reader for the process's standard input; the history is kept in historyFile.
std::unique_ptr<LineReader> makeLineReader(const std::filesystem::path& historyFile);

}  // namespace velmora::hosts::chat
