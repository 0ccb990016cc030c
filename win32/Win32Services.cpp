#include "win32/Win32Services.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/Error.h"
#include "platform/FirstLine.h"
#include "platform/WholePairs.h"
#include "win32/FormWindow.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/Win32Error.h"

// The native calls that open a name beneath a held directory handle.
#include <winternl.h>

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

// A held directory. The root opened beneath itself shares the root's handle, since a second
// handle on the same object costs a round trip to the Wine server for nothing where the request
// only asks whether it is there; it is opened afresh beneath itself when it is read, since Wine
// keeps the entries a handle has read and shows no later change through that handle.
class Win32DirectoryHandle final : public platform::DirectoryHandle {
 public:
  enum class Reading { AsOpened, Reopened };
  Win32DirectoryHandle(std::shared_ptr<const FileHandle> handle,
                       const platform::ObjectIdentity& identity, Reading reading)
      : m_handle(std::move(handle)), m_identity(identity), m_reading(reading) {}
  Win32DirectoryHandle(FileHandle handle, const platform::ObjectIdentity& identity)
      : Win32DirectoryHandle(std::make_shared<const FileHandle>(std::move(handle)), identity,
                             Reading::AsOpened) {}
  HANDLE get() const { return m_handle->get(); }
  const std::shared_ptr<const FileHandle>& shared() const { return m_handle; }
  Reading reading() const { return m_reading; }
  platform::ObjectIdentity identity() const override { return m_identity; }

 private:
  std::shared_ptr<const FileHandle> m_handle;
  platform::ObjectIdentity m_identity;
  Reading m_reading;
};

const Win32DirectoryHandle& held(const platform::DirectoryHandle& directory) {
  return static_cast<const Win32DirectoryHandle&>(directory);
}

// A directory deleted while held: on Windows its deletion waits for the handle to close; where
// the system removes it at once (Wine on a POSIX file system) it has no links left. A folder of
// the same name made since is another folder.
bool isGone(HANDLE handle) {
  FILE_STANDARD_INFO info{};
  return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
         (info.DeletePending || info.NumberOfLinks == 0);
}

// The file system's number of an object on its volume: one query of the file itself, where
// the volume's serial number is a round trip to the mount manager under Wine.
std::optional<std::uint64_t> fileIndexOf(HANDLE handle) {
  FILE_INTERNAL_INFORMATION info{};
  IO_STATUS_BLOCK status{};
  if (!NT_SUCCESS(
          ::NtQueryInformationFile(handle, &status, &info, sizeof info, FileInternalInformation))) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.IndexNumber.QuadPart);
}

std::optional<DWORD> attributesOf(HANDLE handle) {
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  return info.FileAttributes;
}

// The names joined into one path relative to a held directory; nothing where a name is not
// one name.
std::optional<std::wstring> relativePath(const std::vector<Text>& names) {
  std::wstring sPath;
  for (const Text& sName : names) {
    if (!isOneName(sName)) return std::nullopt;
    if (!sPath.empty()) sPath += L'\\';
    sPath += wide(sName);
  }
  return sPath;
}

enum class Opened { Directory, Anything };

// Opens sRelative beneath the held directory itself, as openat does on POSIX: the name is
// looked up from that handle, never from a path's text, and links on the way are followed by
// the system (the caller checks where the handle landed). Raises for failures other than
// nothing being there.
FileHandle openRelative(HANDLE directory, const std::wstring& sRelative, Opened opened) {
  UNICODE_STRING name{};
  name.Buffer = const_cast<wchar_t*>(sRelative.c_str());
  name.Length = name.MaximumLength = static_cast<USHORT>(sRelative.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, directory, nullptr);
  const bool bDirectory = opened == Opened::Directory;
  const ACCESS_MASK nAccess =
      (bDirectory ? FILE_LIST_DIRECTORY : 0) | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  const ULONG nOptions = (bDirectory ? FILE_DIRECTORY_FILE : 0) | FILE_OPEN_FOR_BACKUP_INTENT |
                         FILE_SYNCHRONOUS_IO_NONALERT;
  HANDLE handle = INVALID_HANDLE_VALUE;
  IO_STATUS_BLOCK status{};
  const NTSTATUS nStatus = ::NtCreateFile(&handle, nAccess, &attributes, &status, nullptr, 0,
                                          kShareAll, FILE_OPEN, nOptions, nullptr, 0);
  if (NT_SUCCESS(nStatus)) return FileHandle(handle);
  const DWORD nCode = ::RtlNtStatusToDosError(nStatus);
  if (isMissingCode(nCode)) return FileHandle();
  throw errorFor(nCode, Text());
}

// The comparable final path of the held root, asked afresh: a root renamed while it is held
// has a new one. Empty when the root is gone.
std::wstring rootFinalPath(HANDLE root) {
  if (isGone(root)) return {};
  return comparable(finalPathOf(root));
}

}  // namespace

platform::ObjectIdentity Win32Services::identityOf(HANDLE handle, bool bHold) {
  if (bHold) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) throw errorFor(::GetLastError(), Text());
    const platform::ObjectIdentity identity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    const std::lock_guard lock(m_heldMutex);
    if (std::find(m_held.begin(), m_held.end(), identity) == m_held.end()) {
      m_held.push_back(identity);
    }
    return identity;
  }
  const std::optional<std::uint64_t> nIndex = fileIndexOf(handle);
  if (!nIndex) throw errorFor(::GetLastError(), Text());
  {
    const std::lock_guard lock(m_heldMutex);
    const bool bHeldIndex = std::any_of(m_held.begin(), m_held.end(), [&](const auto& identity) {
      return identity.nObject == *nIndex;
    });
    if (!bHeldIndex) return {kVolumeNotAsked, *nIndex};
  }
  return identityOf(handle, true);
}

std::unique_ptr<platform::DirectoryHandle> Win32Services::openDirectory(const Text& sPath) {
  FileHandle handle = openForListing(systemPath(sPath));
  if (!handle) throw errorFor(::GetLastError(), sPath);
  const std::optional<DWORD> nAttributes = attributesOf(handle.get());
  if (!nAttributes) throw errorFor(::GetLastError(), sPath);
  if ((*nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw Error(ErrorNumber::PathNotFound, sPath);
  }
  const platform::ObjectIdentity identity = identityOf(handle.get(), true);
  return std::make_unique<Win32DirectoryHandle>(std::move(handle), identity);
}

std::unique_ptr<platform::DirectoryHandle> Win32Services::openBeneath(
    const platform::DirectoryHandle& root, const std::vector<Text>& names) {
  const HANDLE rootHandle = held(root).get();
  if (names.empty()) {
    // The held root itself, as long as it is there.
    if (isGone(rootHandle)) return nullptr;
    return std::make_unique<Win32DirectoryHandle>(held(root).shared(), root.identity(),
                                                  Win32DirectoryHandle::Reading::Reopened);
  }
  const std::optional<std::wstring> sRelative = relativePath(names);
  if (!sRelative) return nullptr;
  FileHandle handle = openRelative(rootHandle, *sRelative, Opened::Directory);
  if (!handle) return nullptr;
  // Checked on the handle that was opened, the one that will be read: where it is now.
  const std::wstring sRoot = rootFinalPath(rootHandle);
  const std::wstring sFinal = comparable(finalPathOf(handle.get()));
  if (sRoot.empty() || sFinal.empty() || !isSameOrBeneath(sFinal, sRoot)) return nullptr;
  const platform::ObjectIdentity identity = identityOf(handle.get(), false);
  return std::make_unique<Win32DirectoryHandle>(std::move(handle), identity);
}

platform::DirectoryContents Win32Services::readOpenedDirectory(
    const platform::DirectoryHandle& directory, platform::Entries entries) {
  const bool bFiles = entries == platform::Entries::All;
  // Big batches: one call returns thousands of entries, and under Wine each call is a round
  // trip to its server.
  constexpr DWORD kBufferBytes = 256 * 1024;
  std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kBufferBytes / sizeof(LONGLONG)]);
  FileHandle reopened;
  if (held(directory).reading() == Win32DirectoryHandle::Reading::Reopened) {
    // An empty name beneath a directory handle is that directory itself.
    reopened = openRelative(held(directory).get(), std::wstring(), Opened::Directory);
    if (!reopened) throw Error(ErrorNumber::PathNotFound, Text());
  }
  const HANDLE handle = reopened ? reopened.get() : held(directory).get();
  platform::DirectoryContents contents;
  FILE_INFO_BY_HANDLE_CLASS nClass = FileIdBothDirectoryRestartInfo;  // from the first entry
  for (;;) {
    if (!::GetFileInformationByHandleEx(handle, nClass, buffer.get(), kBufferBytes)) {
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
      const bool bWanted = bFiles || (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (bWanted && !isDotEntry(sName) && (nAttributes & kUnlisted) == 0 &&
          isListableName(sName)) {
        // For a reparse point the entry's EA size holds its tag.
        const bool bLink = (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           IsReparseTagNameSurrogate(info->EaSize);
        const bool bDirectory = (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Copied straight into the list: no text of its own per entry.
        (bDirectory ? contents.subdirectories : contents.files)
            .addInPlace(sName.size(), bLink, [&](char16_t* pUnits) {
              std::copy(sName.begin(), sName.end(), pUnits);
              return std::optional<std::size_t>(sName.size());
            });
      }
      if (info->NextEntryOffset == 0) break;
      pBytes += info->NextEntryOffset;
    }
  }
}

platform::Resolved Win32Services::resolveBeneath(const platform::DirectoryHandle& root,
                                                 const std::vector<Text>& names) {
  platform::Resolved resolved;
  const std::optional<std::wstring> sRelative = relativePath(names);
  if (names.empty() || !sRelative) return resolved;
  const HANDLE rootHandle = held(root).get();
  const FileHandle handle = openRelative(rootHandle, *sRelative, Opened::Anything);
  if (!handle) return resolved;
  const std::wstring sRoot = rootFinalPath(rootHandle);
  const std::wstring sFinal = comparable(finalPathOf(handle.get()));
  const std::optional<DWORD> nAttributes = attributesOf(handle.get());
  if (!nAttributes || sRoot.empty() || sFinal.empty() || !isSameOrBeneath(sFinal, sRoot)) {
    return resolved;
  }
  if ((*nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    resolved.kind = platform::Resolved::Kind::Directory;
    return resolved;
  }
  // The folder that holds the file, known by what it is, and the file's name there. The root
  // is known already; a folder below it is opened beneath the held root by the names the
  // file's final path gives it there.
  const std::size_t nNameStart = sFinal.find_last_of(L'\\') + 1;
  if (nNameStart == sRoot.size() + 1) {
    resolved.folder = root.identity();
  } else {
    const std::wstring sFolder = sFinal.substr(sRoot.size() + 1, nNameStart - sRoot.size() - 2);
    const FileHandle folder = openRelative(rootHandle, sFolder, Opened::Directory);
    if (!folder) return resolved;
    resolved.folder = identityOf(folder.get(), false);
  }
  resolved.sName = textOf(std::wstring_view(sFinal).substr(nNameStart));
  if ((*nAttributes & kUnlisted) == 0) resolved.kind = platform::Resolved::Kind::PlainFile;
  return resolved;
}

void Win32Services::removeFile(const Text& sPath) {
  ::DeleteFileW(systemPath(sPath).c_str());
}

}  // namespace velmora::win32
