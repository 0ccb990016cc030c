// Runs another program with the robot standing in for the user at its windows: each Velmora
// notice that the program shows is printed ("notice: TEXT") and acknowledged, and each showing
// of the configuration window gets "Set Directory" pressed. For script hosts driving the
// plug-in, which cannot answer its modal boxes themselves. Usage:
//   velmora_run_answered PROGRAM [ARGUMENT...]
// PROGRAM is found as CreateProcess finds it: a bare "cscript.exe" is the script host of this
// program's own bitness. The exit code is the program's; 124 when it has not ended within two
// minutes (it is then ended), 127 when it cannot be started.
#include <cstdio>
#include <mutex>
#include <string>

#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/client/UiRobot.h"

namespace {

constexpr DWORD kTimeoutMilliseconds = 120000;

// A command line that hands each argument over as it came.
std::wstring commandLine(int argc, wchar_t** argv) {
  std::wstring sLine;
  for (int i = 1; i < argc; ++i) {
    const std::wstring sArg = argv[i];
    if (!sLine.empty()) sLine += L' ';
    const bool bQuote = sArg.empty() || sArg.find_first_of(L" \t") != std::wstring::npos;
    sLine += bQuote ? L"\"" + sArg + L"\"" : sArg;
  }
  return sLine;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace velmora;
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora_run_answered PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  std::wstring sCommand = commandLine(argc, argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, sCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", ::GetLastError());
    return 127;
  }
  const win32::KernelHandle processHandle(process.hProcess);
  const win32::KernelHandle threadHandle(process.hThread);

  std::mutex output;
  DWORD nExitCode = 0;
  {
    const win32::UiRobot robot(
        [&output](const Text& sNotice) {
          const std::lock_guard lock(output);
          std::printf("notice: %s\n", toUtf8(sNotice).c_str());
          std::fflush(stdout);
        },
        {}, process.dwProcessId);
    if (::WaitForSingleObject(process.hProcess, kTimeoutMilliseconds) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 124);
      ::WaitForSingleObject(process.hProcess, 10000);
      std::fprintf(stderr, "the program did not end within %lu s\n", kTimeoutMilliseconds / 1000);
      return 124;
    }
    ::GetExitCodeProcess(process.hProcess, &nExitCode);
  }
  return static_cast<int>(nExitCode);
}
