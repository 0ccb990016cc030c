// The terminal on POSIX: isatty, the window size and ANSI escapes.
#include "hosts/chat/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace velmora::hosts::chat {
namespace {

std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

bool inputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool outputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool outputTakesColour() {
  const char* sTerm = std::getenv("TERM");
  return outputIsTerminal() && std::getenv("NO_COLOR") == nullptr && sTerm &&
         std::string_view(sTerm) != "dumb";
}

void eraseTypedLine(std::ostream& output, std::size_t nColumns) {
  const std::size_t nRows = nColumns / terminalColumns() + 1;
  // Up to the prompt's row, to its first column, and clear from there to the end.
  output << "\x1b[" << nRows << "F\x1b[J" << std::flush;
}

}  // namespace velmora::hosts::chat
