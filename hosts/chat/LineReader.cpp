/*
 * Supplies line reading over a pair of streams; the factory hands out a reader that prompts, and
 * claims an echo, only when told that its input is a terminal.
 */
#include "hosts/chat/LineReader.h"

namespace velmora::hosts::chat {
namespace {

class PlainLineReader final : public LineReader {
 public:
  PlainLineReader(std::istream& input, std::ostream& output, bool bTerminal)
      : m_input(input), m_output(output), m_bTerminal(bTerminal) {}

  std::optional<std::string> readLine(const std::string& sPrompt) override {
    // The prompt has no line end, so without the flush it could stay in the buffer while getline
    // waits.
    if (m_bTerminal) m_output << sPrompt << std::flush;
    std::string sLine;
    if (!std::getline(m_input, sLine)) return std::nullopt;
    // getline drops only the LF, so input with CR LF line ends would leave a CR in the text.
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    return sLine;
  }
  bool echoes() const override { return m_bTerminal; }

 private:
  std::istream& m_input;
  std::ostream& m_output;
  bool m_bTerminal;
};

}  // namespace

std::unique_ptr<LineReader> makePlainLineReader(std::istream& input, std::ostream& output,
                                                bool bTerminal) {
  return std::make_unique<PlainLineReader>(input, output, bTerminal);
}

}  // namespace velmora::hosts::chat
