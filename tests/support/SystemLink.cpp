#include "support/SystemLink.h"

#include <stdexcept>

#ifdef _WIN32
#include "win32/WinApi.h"

#include <chrono>
#include <thread>
#endif

namespace velmora::testing {

#ifndef _WIN32

bool canMakeSystemLinks() {
  return true;
}

bool linksToFilesAreMarked() {
  return true;
}

void makeSystemLink(const std::string& sTarget, const std::filesystem::path& link) {
  std::filesystem::create_symlink(sTarget, link);
}

void removeSystemEntry(const std::filesystem::path& path) {
  std::filesystem::remove_all(path);
}

#else

namespace {

// Wine's own export: the Unix path of a Windows one, in memory of the process heap.
using UnixNameOf = char*(CDECL*)(const wchar_t*);

UnixNameOf unixNameOf() {
  static const auto pUnixNameOf = reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return pUnixNameOf;
}

std::string unixPathOf(const std::filesystem::path& path) {
  char* pName = unixNameOf()(path.wstring().c_str());
  if (!pName) throw std::runtime_error("no Unix path for " + path.string());
  std::string sName(pName);
  ::HeapFree(::GetProcessHeap(), 0, pName);
  return sName;
}

// sText in single quotes for sh.
std::string quoted(const std::string& sText) {
  std::string sQuoted = "'";
  for (const char c : sText) sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return sQuoted + "'";
}

// The program beside this one that starts a program of the system (RunSystemProgram.cpp).
std::filesystem::path systemProgramStarter() {
  std::wstring sPath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD nLength =
        ::GetModuleFileNameW(nullptr, sPath.data(), static_cast<DWORD>(sPath.size()));
    if (nLength < sPath.size()) {
      sPath.resize(nLength);
      break;
    }
    sPath.resize(2 * sPath.size());
  }
  return std::filesystem::path(sPath).parent_path() / "velmora_run_system_program.exe";
}

// Runs a script of the system's sh and waits for it. Wine hands out no handle to wait on for a
// program of the system, so the script leaves a mark in the folder done (there before and
// after it) once it has run.
void runSystemScript(const std::string& sScript, const std::filesystem::path& done) {
  const std::filesystem::path mark = done / "velmora-script-done";
  std::string sLine = "Z:\\bin\\sh -c \"";
  for (const char c :
       sScript + " && : >" + quoted(unixPathOf(done) + "/" + mark.filename().string())) {
    if (c == '"' || c == '\\') sLine += '\\';
    sLine += c;
  }
  sLine += '"';
  std::wstring sCommand(sLine.size() + 1, L'\0');
  const int nUnits = ::MultiByteToWideChar(CP_UTF8, 0, sLine.data(), static_cast<int>(sLine.size()),
                                           sCommand.data(), static_cast<int>(sCommand.size()));
  sCommand.resize(static_cast<std::size_t>(nUnits));
  const std::filesystem::path starter = systemProgramStarter();
  sCommand = L"\"" + starter.wstring() + L"\" " + sCommand;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(starter.wstring().c_str(), sCommand.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + starter.string());
  }
  ::WaitForSingleObject(process.hProcess, 10000);
  DWORD nExit = 1;
  ::GetExitCodeProcess(process.hProcess, &nExit);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (nExit != 0) throw std::runtime_error("cannot start the system's sh: " + sScript);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::error_code error;
  while (!std::filesystem::exists(mark, error)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the system's sh did not finish: " + sScript);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::filesystem::remove(mark, error);
}

}  // namespace

bool canMakeSystemLinks() {
  return unixNameOf() != nullptr;
}

bool linksToFilesAreMarked() {
  return false;
}

void makeSystemLink(const std::string& sTarget, const std::filesystem::path& link) {
  const std::filesystem::path target(sTarget);
  const std::string sUnixTarget = target.is_absolute() ? unixPathOf(target) : sTarget;
  // The link is not there yet: only its folder's path is asked for.
  const std::string sUnixLink = unixPathOf(link.parent_path()) + "/" + link.filename().string();
  runSystemScript("ln -s -- " + quoted(sUnixTarget) + " " + quoted(sUnixLink), link.parent_path());
}

void removeSystemEntry(const std::filesystem::path& path) {
  runSystemScript("rm -rf -- " + quoted(unixPathOf(path)), path.parent_path());
}

#endif

}  // namespace velmora::testing
