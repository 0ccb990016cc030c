// The Windows platform's share boundary: directories held open by handle, and names opened
// beneath a held directory from that handle, never from a path's text; the final path of what
// was opened is checked against the held root's.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/Error.h"
#include "win32/DirectoryEntries.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/Win32Error.h"
#include "win32/Win32Services.h"

// The native calls that open a name beneath a held directory handle.
#include <winternl.h>

namespace velmora::win32 {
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

// True where the system answers a handle's final path with the path the handle was opened by,
// whatever has been renamed since. The Wine server records that path when it opens a file or
// directory and keeps it: a rename made since, by this process or any other, leaves every handle
// opened before it with the old path (and a name opened beneath such a handle with one worked
// out from it). Windows follows renames.
bool finalPathsStayAsOpened() {
  static const bool bStay =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return bStay;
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

  /// The comparable final path of the directory now, for comparing with what has been opened
  /// beneath it (so it is there: a deleted directory is empty); empty when the system cannot
  /// tell. Asked afresh each time, since a directory renamed while it is held has a new one,
  /// except where the system would only repeat the path it was opened by: under Wine each
  /// asking is a round trip to its server for the same text, so it is asked once.
  std::wstring finalPath() const;

 private:
  std::shared_ptr<const FileHandle> m_handle;
  platform::ObjectIdentity m_identity;
  Reading m_reading;
  mutable std::mutex m_finalMutex;
  mutable std::wstring m_sFinalAsOpened;  // once asked, where it stays as opened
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

std::wstring Win32DirectoryHandle::finalPath() const {
  if (!finalPathsStayAsOpened()) return comparable(finalPathOf(get()));
  const std::lock_guard lock(m_finalMutex);
  if (m_sFinalAsOpened.empty()) m_sFinalAsOpened = comparable(finalPathOf(get()));
  return m_sFinalAsOpened;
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
  const std::wstring sRoot = held(root).finalPath();
  const std::wstring sFinal = comparable(finalPathOf(handle.get()));
  if (sRoot.empty() || sFinal.empty() || !isSameOrBeneath(sFinal, sRoot)) return nullptr;
  const platform::ObjectIdentity identity = identityOf(handle.get(), false);
  return std::make_unique<Win32DirectoryHandle>(std::move(handle), identity);
}

platform::DirectoryContents Win32Services::readOpenedDirectory(
    const platform::DirectoryHandle& directory, platform::Entries entries,
    platform::FileBatchListener* pListener) {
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
  platform::FileBatchTeller teller(pListener);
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
        const bool bLink = isLinkEntry(nAttributes, info->EaSize);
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
    teller.batchRead(contents.files);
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
  const std::wstring sRoot = held(root).finalPath();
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

}  // namespace velmora::win32
