#include "win32/Win32Services.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/Error.h"
#include "platform/FirstLine.h"
#include "platform/WholePairs.h"
#include "win32/FormWindow.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/Win32Error.h"

namespace velmora::win32 {
namespace {

constexpr wchar_t kNoticeTitle[] = L"MSN Messenger Velmora";

// A name that could break an answer's lines is never offered. Windows forbids the backslash
// in names, but a name that reaches us from a network share or a foreign file system is not
// checked by the system, so the rule is enforced here as well.
bool isListableName(std::wstring_view sName) {
  return std::none_of(sName.begin(), sName.end(),
                      [](wchar_t c) { return isUnlistableCharacter(c); });
}

bool isDotEntry(std::wstring_view sName) {
  return sName == L"." || sName == L"..";
}

constexpr DWORD kUnlisted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

// A symbolic link or a junction: a reparse point whose tag stands for another name. Other
// reparse points (deduplicated or cloud files) are files in their own place.
bool isLink(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(data.dwReserved0);
}

FindHandle findFirst(const std::wstring& sPattern, WIN32_FIND_DATAW& data) {
  return FindHandle(::FindFirstFileExW(sPattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
}

std::wstring withoutFinalName(const std::wstring& sPath) {
  const std::size_t k = sPath.find_last_of(L'\\');
  return k == std::wstring::npos ? std::wstring() : sPath.substr(0, k);
}

// A final path in the form in which two paths compare: no "\\?\" prefix, no trailing "\".
std::wstring comparable(std::wstring sPath) {
  if (sPath.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    sPath = L"\\" + sPath.substr(7);
  } else if (sPath.rfind(L"\\\\?\\", 0) == 0) {
    sPath.erase(0, 4);
  }
  while (!sPath.empty() && sPath.back() == L'\\') sPath.pop_back();
  return sPath;
}

bool equalIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void writeAll(HANDLE file, const std::string& sBytes, const Text& sPath) {
  std::size_t nDone = 0;
  while (nDone < sBytes.size()) {
    const DWORD nChunk = static_cast<DWORD>(std::min<std::size_t>(sBytes.size() - nDone, 1u << 20));
    DWORD nWritten = 0;
    if (!::WriteFile(file, sBytes.data() + nDone, nChunk, &nWritten, nullptr)) {
      throw errorFor(::GetLastError(), sPath);
    }
    nDone += nWritten;
  }
}

// A name beside sPath that no other writer uses at the same time.
std::wstring temporaryNameBeside(const std::wstring& sPath) {
  static volatile LONG nCounter = 0;
  wchar_t sSuffix[64];
  ::wsprintfW(sSuffix, L".~%lx-%lx-%lx.tmp", ::GetCurrentProcessId(), ::GetTickCount(),
              static_cast<unsigned long>(::InterlockedIncrement(&nCounter)));
  return sPath + sSuffix;
}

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

namespace {

// A text file written beside its final name in the ANSI code page and moved over it once
// complete; dropped before, it removes what it wrote.
class Win32TextFile final : public platform::TextFileWriter {
 public:
  Win32TextFile(std::wstring sTarget, Text sPath, platform::Durability durability)
      : m_sTarget(std::move(sTarget)),
        m_sTemporary(temporaryNameBeside(m_sTarget)),
        m_sPath(std::move(sPath)),
        m_durability(durability),
        m_file(::CreateFileW(m_sTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!m_file) throw errorFor(::GetLastError(), m_sPath);
  }
  ~Win32TextFile() override {
    if (m_bCommitted) return;
    m_file.reset();
    ::DeleteFileW(m_sTemporary.c_str());
  }
  Win32TextFile(const Win32TextFile&) = delete;
  Win32TextFile& operator=(const Win32TextFile&) = delete;

  void write(TextView sText) override {
    m_pairs.add(sText, [this](TextView sWhole) { encode(sWhole); });
  }

  void commit() override {
    m_pairs.finish([this](TextView sLone) { encode(sLone); });
    writeAll(m_file.get(), m_sBytes, m_sPath);
    if (m_durability == platform::Durability::Durable && !::FlushFileBuffers(m_file.get())) {
      throw errorFor(::GetLastError(), m_sPath);
    }
    m_file.reset();
    if (!::MoveFileExW(m_sTemporary.c_str(), m_sTarget.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw errorFor(::GetLastError(), m_sPath);
    }
    m_bCommitted = true;
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  void encode(TextView sText) {
    m_sBytes += toAnsi(sText);
    if (m_sBytes.size() >= kBufferBytes) {
      writeAll(m_file.get(), m_sBytes, m_sPath);
      m_sBytes.clear();
    }
  }

  std::wstring m_sTarget;
  std::wstring m_sTemporary;
  Text m_sPath;
  platform::Durability m_durability;
  FileHandle m_file;
  std::string m_sBytes;
  platform::WholePairs m_pairs;
  bool m_bCommitted = false;
};

}  // namespace

std::unique_ptr<platform::TextFileWriter> Win32Services::createTextFile(
    const Text& sPath, platform::Durability durability) {
  std::wstring sTarget = systemPath(sPath);
  if (sTarget.back() == L'\\') throw Error(ErrorNumber::PathFileAccess, sPath);
  if (sTarget.find_first_of(L"*?") != std::wstring::npos) {
    throw Error(ErrorNumber::PathNotFound, sPath);
  }
  // Keep the name as the disk spells it: replacing "Some.txt" through "SOME.txt" must not
  // rename the file.
  WIN32_FIND_DATAW data{};
  if (FindHandle existing = findFirst(sTarget, data)) {
    sTarget = withoutFinalName(sTarget) + L"\\" + data.cFileName;
  }
  // Written beside the old file and moved over it, so a full disk or a crash leaves the old
  // content whole instead of a half-written file.
  return std::make_unique<Win32TextFile>(std::move(sTarget), sPath, durability);
}

namespace {

// The second task of runBoth and what became of it, for the thread that runs it.
struct SecondTask {
  const std::function<void()>& work;
  std::exception_ptr failure;
};

DWORD WINAPI runSecondTask(void* pTask) {
  auto& task = *static_cast<SecondTask*>(pTask);
  try {
    task.work();
  } catch (...) {
    task.failure = std::current_exception();
  }
  return 0;
}

}  // namespace

void Win32Services::runBoth(const std::function<void()>& first,
                            const std::function<void()>& second) {
  SecondTask task{second, nullptr};
  const HANDLE thread = ::CreateThread(nullptr, 0, &runSecondTask, &task, 0, nullptr);
  if (!thread) {  // no thread to be had: one after the other
    first();
    second();
    return;
  }
  std::exception_ptr firstFailure;
  try {
    first();
  } catch (...) {
    firstFailure = std::current_exception();
  }
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  if (firstFailure) std::rethrow_exception(firstFailure);
  if (task.failure) std::rethrow_exception(task.failure);
}

Text Win32Services::toLower(const Text& sText) {
  std::wstring sLower = wide(sText);
  // CharLowerBuffW maps unit for unit, so the result keeps the input's length.
  if (!sLower.empty()) ::CharLowerBuffW(sLower.data(), static_cast<DWORD>(sLower.size()));
  return textOf(sLower);
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A directory handle opened with backup semantics (the only way to open a directory) and the
// right to list it; links and junctions on the way are followed by the system.
FileHandle openForListing(const std::wstring& sPath) {
  return FileHandle(
      ::CreateFileW(sPath.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct HandleFacts {
  platform::ObjectIdentity identity;
  DWORD nAttributes = 0;
};

bool factsOf(HANDLE handle, HandleFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  facts.identity = {info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  facts.nAttributes = info.dwFileAttributes;
  return true;
}

// The final path of an open file or directory as the system gives it ("\\?\C:\x"), every
// link and junction resolved; empty when the system cannot tell.
std::wstring finalPathOf(HANDLE handle) {
  std::wstring sFinal(MAX_PATH, L'\0');
  for (;;) {
    const DWORD nLength =
        ::GetFinalPathNameByHandleW(handle, sFinal.data(), static_cast<DWORD>(sFinal.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (nLength == 0) return {};
    if (nLength < sFinal.size()) {
      sFinal.resize(nLength);
      return sFinal;
    }
    sFinal.resize(nLength + 1);
  }
}

// True when sFinal is sRoot or lies in its tree by whole components: C:\x\Share holds
// C:\x\Share\A, not C:\x\SharePrivate. Both in comparable form.
bool isSameOrBeneath(const std::wstring& sFinal, const std::wstring& sRoot) {
  if (equalIgnoringCase(sFinal, sRoot)) return true;
  return sFinal.size() > sRoot.size() && sFinal[sRoot.size()] == L'\\' &&
         equalIgnoringCase(std::wstring_view(sFinal).substr(0, sRoot.size()), sRoot);
}

bool isMissingCode(DWORD nCode) {
  return nCode == ERROR_FILE_NOT_FOUND || nCode == ERROR_PATH_NOT_FOUND ||
         nCode == ERROR_INVALID_NAME || nCode == ERROR_DIRECTORY ||
         nCode == ERROR_CANT_RESOLVE_FILENAME || nCode == ERROR_DELETE_PENDING ||
         nCode == ERROR_BAD_PATHNAME;
}

// One name of a path beneath a held directory; anything the system would read as more than
// one name, or as a way up, is none.
bool isOneName(const Text& sName) {
  return !sName.empty() && sName != u"." && sName != u".." &&
         sName.find_first_of(u"\\/:*?\"<>|") == Text::npos;
}

class Win32DirectoryHandle final : public platform::DirectoryHandle {
 public:
  Win32DirectoryHandle(FileHandle handle, const platform::ObjectIdentity& identity)
      : m_handle(std::move(handle)), m_identity(identity) {}
  HANDLE get() const { return m_handle.get(); }
  platform::ObjectIdentity identity() const override { return m_identity; }

 private:
  FileHandle m_handle;
  platform::ObjectIdentity m_identity;
};

const Win32DirectoryHandle& held(const platform::DirectoryHandle& directory) {
  return static_cast<const Win32DirectoryHandle&>(directory);
}

// What a path of names beneath a held root is opened as: the system's path for it (below the
// root's final path, so that nothing of the path's text outside the root is read again) and
// the root's final path in comparable form; empty where the names cannot be one path.
struct BeneathPath {
  std::wstring sPath;
  std::wstring sRoot;
};

// A directory deleted while held: on Windows its deletion waits for the handle to close; where
// the system removes it at once (Wine on a POSIX file system) it has no links left. A folder of
// the same name made since is another folder.
bool isGone(HANDLE handle) {
  FILE_STANDARD_INFO info{};
  return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
         (info.DeletePending || info.NumberOfLinks == 0);
}

std::optional<BeneathPath> pathBeneath(const Win32DirectoryHandle& root,
                                       const std::vector<Text>& names) {
  if (isGone(root.get())) return std::nullopt;
  BeneathPath path{finalPathOf(root.get()), {}};
  if (path.sPath.empty()) return std::nullopt;  // the root is gone
  path.sRoot = comparable(path.sPath);
  while (!path.sPath.empty() && path.sPath.back() == L'\\') path.sPath.pop_back();
  for (const Text& sName : names) {
    if (!isOneName(sName)) return std::nullopt;
    path.sPath += L'\\';
    path.sPath += wide(sName);
  }
  if (names.empty()) path.sPath += L'\\';
  return path;
}

}  // namespace

std::unique_ptr<platform::DirectoryHandle> Win32Services::openDirectory(const Text& sPath) {
  FileHandle handle = openForListing(systemPath(sPath));
  if (!handle) throw errorFor(::GetLastError(), sPath);
  HandleFacts facts;
  if (!factsOf(handle.get(), facts)) throw errorFor(::GetLastError(), sPath);
  if ((facts.nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw Error(ErrorNumber::PathNotFound, sPath);
  }
  return std::make_unique<Win32DirectoryHandle>(std::move(handle), facts.identity);
}

std::unique_ptr<platform::DirectoryHandle> Win32Services::openBeneath(
    const platform::DirectoryHandle& root, const std::vector<Text>& names) {
  const std::optional<BeneathPath> path = pathBeneath(held(root), names);
  if (!path) return nullptr;
  FileHandle handle = openForListing(path->sPath);
  if (!handle) {
    const DWORD nCode = ::GetLastError();
    if (isMissingCode(nCode)) return nullptr;
    throw errorFor(nCode, Text());
  }
  HandleFacts facts;
  if (!factsOf(handle.get(), facts) || (facts.nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return nullptr;
  }
  // Checked on the handle that was opened, the one that will be read: where it is now.
  const std::wstring sFinal = comparable(finalPathOf(handle.get()));
  if (sFinal.empty() || !isSameOrBeneath(sFinal, path->sRoot)) return nullptr;
  // The root itself must still be the held one, not a folder put in its place.
  if (names.empty() && facts.identity != root.identity()) return nullptr;
  return std::make_unique<Win32DirectoryHandle>(std::move(handle), facts.identity);
}

platform::DirectoryContents Win32Services::readOpenedDirectory(
    const platform::DirectoryHandle& directory) {
  // Big batches: one call returns hundreds of entries.
  constexpr DWORD kBufferBytes = 64 * 1024;
  std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kBufferBytes / sizeof(LONGLONG)]);
  platform::DirectoryContents contents;
  FILE_INFO_BY_HANDLE_CLASS nClass = FileIdBothDirectoryRestartInfo;  // from the first entry
  for (;;) {
    if (!::GetFileInformationByHandleEx(held(directory).get(), nClass, buffer.get(),
                                        kBufferBytes)) {
      const DWORD nCode = ::GetLastError();
      if (nCode == ERROR_NO_MORE_FILES) return contents;
      throw errorFor(nCode, Text());
    }
    nClass = FileIdBothDirectoryInfo;
    const auto* pBytes = reinterpret_cast<const BYTE*>(buffer.get());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(pBytes);
      const std::wstring_view sName(info->FileName, info->FileNameLength / sizeof(WCHAR));
      const DWORD nAttributes = info->FileAttributes;
      if (!isDotEntry(sName) && (nAttributes & kUnlisted) == 0 && isListableName(sName)) {
        // For a reparse point the entry's EA size holds its tag.
        const bool bLink = (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           IsReparseTagNameSurrogate(info->EaSize);
        const bool bDirectory = (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        (bDirectory ? contents.subdirectories : contents.files).add(textOf(sName), bLink);
      }
      if (info->NextEntryOffset == 0) break;
      pBytes += info->NextEntryOffset;
    }
  }
}

platform::Resolved Win32Services::resolveBeneath(const platform::DirectoryHandle& root,
                                                 const std::vector<Text>& names) {
  platform::Resolved resolved;
  const std::optional<BeneathPath> path = pathBeneath(held(root), names);
  if (names.empty() || !path) return resolved;
  FileHandle handle(::CreateFileW(path->sPath.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD nCode = ::GetLastError();
    if (isMissingCode(nCode)) return resolved;
    throw errorFor(nCode, Text());
  }
  HandleFacts facts;
  const std::wstring sRawFinal = finalPathOf(handle.get());
  const std::wstring sFinal = comparable(sRawFinal);
  if (!factsOf(handle.get(), facts) || sFinal.empty() || !isSameOrBeneath(sFinal, path->sRoot)) {
    return resolved;
  }
  if ((facts.nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    resolved.kind = platform::Resolved::Kind::Directory;
    return resolved;
  }
  // The folder that holds the file, known by what it is, and the file's name there.
  const std::wstring sRawFolder = withoutFinalName(sRawFinal);
  FileHandle folder = openForListing(sRawFolder + L"\\");
  HandleFacts folderFacts;
  if (!folder || !factsOf(folder.get(), folderFacts)) return resolved;
  resolved.folder = folderFacts.identity;
  resolved.sName = textOf(std::wstring_view(sRawFinal).substr(sRawFolder.size() + 1));
  if ((facts.nAttributes & kUnlisted) == 0) resolved.kind = platform::Resolved::Kind::PlainFile;
  return resolved;
}

void Win32Services::removeFile(const Text& sPath) {
  ::DeleteFileW(systemPath(sPath).c_str());
}

}  // namespace velmora::win32
