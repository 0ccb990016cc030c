// The Windows platform's table of services: notices and the configuration window, the clock,
// and the files by path (the own folder, directories, the settings file's first line, the
// drives), and the system's lower-casing of names. Text files are written in TextFile.cpp,
// directories held and opened beneath in Beneath.cpp.
#include "win32/Win32Services.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "platform/Error.h"
#include "platform/FirstLine.h"
#include "platform/WholePairs.h"
#include "win32/DirectoryEntries.h"
#include "win32/FormWindow.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/Win32Error.h"

namespace velmora::win32 {
namespace {

constexpr wchar_t kNoticeTitle[] = L"MSN Messenger Velmora";

}  // namespace

Text moduleFolder() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&moduleFolder), &module);
  std::wstring sPath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD nLength =
        ::GetModuleFileNameW(module, sPath.data(), static_cast<DWORD>(sPath.size()));
    if (nLength == 0) return Text();
    if (nLength < sPath.size()) {
      sPath.resize(nLength);
      break;
    }
    sPath.resize(sPath.size() * 2);  // truncated: try a larger buffer
  }
  return textOf(comparable(withoutFinalName(sPath)));
}

Win32Services::Win32Services(const platform::NativeOptions& options)
    : m_drives(options.driveFolders),
      m_sOwnFolder(options.sOwnFolder.empty() ? m_drives.dosPath(moduleFolder())
                                              : options.sOwnFolder) {
  while (m_sOwnFolder.size() > 2 && m_sOwnFolder.back() == u'\\') m_sOwnFolder.pop_back();
}

void Win32Services::showNotice(const Text& sText) {
  // Owned by the active window (the host's, or the configuration window), so that it is modal
  // to it; with no active window the box disables every window of the thread instead.
  const HWND owner = ::GetActiveWindow();
  const UINT nFlags = MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | (owner ? 0 : MB_TASKMODAL);
  ::MessageBoxW(owner, wide(sText).c_str(), kNoticeTitle, nFlags);
}

std::unique_ptr<platform::FormSurface> Win32Services::createFormSurface() {
  return makeFormWindow();
}

platform::LocalTime Win32Services::now() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

std::wstring Win32Services::systemPath(const Text& sPath) const {
  std::wstring sNative = m_drives.nativePath(sPath);
  if (!m_drives.isMapped(sPath)) {
    const unsigned nBit = static_cast<unsigned>((sPath[0] | 0x20) - u'a');
    if ((::GetLogicalDrives() & (1u << nBit)) == 0) {
      throw Error(ErrorNumber::DeviceUnavailable, sPath);
    }
  }
  return sNative;
}

platform::DirectoryContents Win32Services::readDirectory(const Text& sPath) {
  const std::wstring sNative = systemPath(sPath);
  const std::wstring sPattern = sNative + (sNative.back() == L'\\' ? L"*" : L"\\*");
  WIN32_FIND_DATAW data{};
  FindHandle find = findFirst(sPattern, data);
  platform::DirectoryContents contents;
  if (!find) {
    const DWORD nCode = ::GetLastError();
    // A drive's top directory has no "." entry, so an empty one finds nothing at all.
    const DWORD nAttributes = ::GetFileAttributesW(sNative.c_str());
    if (nCode == ERROR_FILE_NOT_FOUND && nAttributes != INVALID_FILE_ATTRIBUTES &&
        (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return contents;
    }
    throw errorFor(nCode, sPath);
  }
  do {
    const std::wstring_view sName(data.cFileName);
    if (isDotEntry(sName) || (data.dwFileAttributes & kUnlisted) != 0 || !isListableName(sName)) {
      continue;
    }
    const bool bDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    (bDirectory ? contents.subdirectories : contents.files).add(textOf(sName), isLink(data));
  } while (::FindNextFileW(find.get(), &data));
  const DWORD nCode = ::GetLastError();
  if (nCode != ERROR_NO_MORE_FILES) throw errorFor(nCode, sPath);
  return contents;
}

bool Win32Services::isPlainFile(const Text& sPath) {
  const std::wstring sNative = m_drives.nativePath(sPath);
  if (sNative.back() == L'\\') return false;
  WIN32_FIND_DATAW data{};
  FindHandle find = findFirst(sNative, data);
  if (!find) return false;
  do {
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | kUnlisted;
    if ((data.dwFileAttributes & kNotPlain) == 0) return true;
  } while (::FindNextFileW(find.get(), &data));
  return false;
}

std::vector<Text> Win32Services::drives() {
  std::vector<char16_t> letters = m_drives.letters();
  const DWORD nMask = ::GetLogicalDrives();
  for (unsigned i = 0; i < 26; ++i) {
    if (nMask & (1u << i)) letters.push_back(static_cast<char16_t>(u'A' + i));
  }
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  std::vector<Text> drives;
  for (const char16_t c : letters) drives.push_back(Text(1, c) + u":");
  return drives;
}

Text Win32Services::readFirstLine(const Text& sPath) {
  const std::wstring sNative = systemPath(sPath);
  FileHandle file(::CreateFileW(sNative.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) throw errorFor(::GetLastError(), sPath, ErrorNumber::FileNotFound);
  const auto readSome = [&](std::span<char> buffer) {
    DWORD nRead = 0;
    if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &nRead,
                    nullptr)) {
      throw errorFor(::GetLastError(), sPath);
    }
    return static_cast<std::size_t>(nRead);
  };
  const std::string sLine = platform::readFirstLineBytes(readSome, sPath);
  // A file that an editor saved with a UTF-8 byte-order mark is UTF-8, not the ANSI code page.
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (std::string_view(sLine).starts_with(kUtf8Mark)) return fromUtf8(sLine.substr(3));
  return fromAnsi(sLine);
}

Text Win32Services::toLower(const Text& sText) {
  std::wstring sLower = wide(sText);
  // CharLowerBuffW maps unit for unit, so the result keeps the input's length.
  if (!sLower.empty()) ::CharLowerBuffW(sLower.data(), static_cast<DWORD>(sLower.size()));
  return textOf(sLower);
}

std::size_t Win32Services::usableProcessors() {
  // The process's affinity mask covers its processor group; the machine's count where it
  // cannot be had.
  DWORD_PTR nProcessMask = 0;
  DWORD_PTR nSystemMask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &nProcessMask, &nSystemMask) ||
      nProcessMask == 0) {
    return std::max(1u, std::thread::hardware_concurrency());
  }
  return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(nProcessMask)));
}

void Win32Services::removeFile(const Text& sPath) {
  ::DeleteFileW(systemPath(sPath).c_str());
}

}  // namespace velmora::win32
