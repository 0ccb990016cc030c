// Line editing and history with GNU readline, when both ends are a terminal; the history
// lives in a file of the state folder, so it outlasts the session.
#include <readline/history.h>
#include <readline/readline.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "hosts/chat/LineReader.h"
#include "hosts/chat/Terminal.h"

namespace velmora::hosts::chat {
namespace {

constexpr int kHistoryLines = 1000;

class ReadlineLineReader final : public LineReader {
 public:
  explicit ReadlineLineReader(std::filesystem::path historyFile)
      : m_historyFile(std::move(historyFile)) {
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
