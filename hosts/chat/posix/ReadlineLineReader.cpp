// Line editing and history with GNU readline, when both ends are a terminal; the history
// lives in a file of the state folder, so it outlasts the session.
#include <readline/history.h>
#include <readline/readline.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "hosts/chat/LineReader.h"
#include "hosts/chat/Terminal.h"

namespace velmora::hosts::chat {
namespace {

constexpr int kHistoryLines = 1000;

// Readline is a C library with one line editor per process, so the completions live here.
std::vector<std::string> g_completions;

// Readline's generator: called with state 0 first, then for each further match.
char* nextCompletion(const char* sTyped, int nState) {
  static std::size_t nNext = 0;
  if (nState == 0) nNext = 0;
  const std::string_view sPrefix(sTyped);
  while (nNext < g_completions.size()) {
    const std::string& sLine = g_completions[nNext++];
    if (sLine.starts_with(sPrefix)) return ::strdup(sLine.c_str());
  }
  return nullptr;
}

// The whole line is the word to complete: the completions are whole lines.
char** completeLine(const char* sTyped, int, int) {
  rl_attempted_completion_over = 1;  // no file names when nothing matches
  rl_completion_append_character = '\0';
  return rl_completion_matches(sTyped, nextCompletion);
}

class ReadlineLineReader final : public LineReader {
 public:
  explicit ReadlineLineReader(std::filesystem::path historyFile)
      : m_historyFile(std::move(historyFile)) {
    rl_basic_word_break_characters = const_cast<char*>("");
    rl_completer_word_break_characters = const_cast<char*>("");
    rl_attempted_completion_function = completeLine;
    using_history();
    stifle_history(kHistoryLines);
    read_history(m_historyFile.string().c_str());
  }
  ~ReadlineLineReader() override { write_history(m_historyFile.string().c_str()); }
  ReadlineLineReader(const ReadlineLineReader&) = delete;
  ReadlineLineReader& operator=(const ReadlineLineReader&) = delete;

  std::optional<std::string> readLine(const std::string& sPrompt) override {
    const std::unique_ptr<char, decltype(&std::free)> line(readline(sPrompt.c_str()), &std::free);
    if (!line) return std::nullopt;
    std::string sLine(line.get());
    if (!sLine.empty()) add_history(sLine.c_str());
    return sLine;
  }
  bool echoes() const override { return true; }
  void offerCompletions(std::vector<std::string> lines) override {
    g_completions = std::move(lines);
  }

 private:
  std::filesystem::path m_historyFile;
};

}  // namespace

std::unique_ptr<LineReader> makeLineReader(const std::filesystem::path& historyFile) {
  if (inputIsTerminal() && outputIsTerminal()) {
    return std::make_unique<ReadlineLineReader>(historyFile);
  }
  return makePlainLineReader(std::cin, std::cout, inputIsTerminal());
}

}  // namespace velmora::hosts::chat
