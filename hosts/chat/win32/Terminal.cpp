// The console on Windows: no colours and no erasing, which older consoles would print as text.
#include "hosts/chat/Terminal.h"

#include <io.h>

#include <cstdio>

#include "win32/WinApi.h"

namespace velmora::hosts::chat {
namespace {

// _isatty says yes for any character device, the NUL device among them: a console is a
// handle that has a console mode.
bool isConsole(FILE* file, DWORD nStdHandle) {
  DWORD nMode = 0;
  return ::_isatty(::_fileno(file)) != 0 && ::GetConsoleMode(::GetStdHandle(nStdHandle), &nMode);
}

}  // namespace

bool inputIsTerminal() {
  return isConsole(stdin, STD_INPUT_HANDLE);
}
bool outputIsTerminal() {
  return isConsole(stdout, STD_OUTPUT_HANDLE);
}
bool outputTakesColour() {
  return false;
}
void eraseTypedLine(std::ostream&, std::size_t) {}

}  // namespace velmora::hosts::chat
