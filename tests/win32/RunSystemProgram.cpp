// Starts a program of the system under Wine, an ELF file named by its Z: path, with the rest of
// this command line as its own, and returns: for the tests that need the Unix file system's own
// links. Wine hands out no handle for such a program, and its CreateProcessW closes whatever
// handle of its caller's an unset thread handle happens to name on the way, so the tests start
// it from this process rather than their own.
#include "win32/WinApi.h"

#include <cwchar>
#include <string>

int wmain() {
  // The command line less this program's own name (which Wine quotes when it holds a blank).
  const wchar_t* pLine = ::GetCommandLineW();
  if (*pLine == L'"') {
    pLine = std::wcschr(pLine + 1, L'"');
    if (!pLine) return 2;
    ++pLine;
  } else {
    while (*pLine && *pLine != L' ') ++pLine;
  }
  while (*pLine == L' ') ++pLine;
  if (!*pLine) return 2;
  std::wstring sCommand(pLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Nothing comes back to close: Wine gives no handles for a program of the system.
  PROCESS_INFORMATION process{};
  return ::CreateProcessW(nullptr, sCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)
             ? 0
             : 1;
}
