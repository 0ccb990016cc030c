// The console on Windows: no colours and no erasing, which older consoles would print as text.
#include "hosts/chat/Terminal.h"

#include <io.h>

#include <cstdio>

namespace velmora::hosts::chat {

bool inputIsTerminal() {
  return ::_isatty(::_fileno(stdin)) != 0;
}
bool outputIsTerminal() {
  return ::_isatty(::_fileno(stdout)) != 0;
}
bool outputTakesColour() {
  return false;
}
void eraseTypedLine(std::ostream&, std::size_t) {}

}  // namespace velmora::hosts::chat
