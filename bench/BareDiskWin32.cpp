// The baselines on Windows: two bare passes (FindFirstFileExW with basic information and large
// fetches, and GetFileInformationByHandleEx reading FileIdBothDirectoryInfo batches from a
// directory handle), CreateFileW/WriteFile/CloseHandle, NtCreateFile beneath a held directory
// with GetFinalPathNameByHandleW, and the peak working set.
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no extra library
#include "win32/WinApi.h"
// psapi.h needs the types of windows.h first.
#include <psapi.h>
// The native call that opens a name beneath a held directory handle.
#include <winternl.h>

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "bench/BareDisk.h"

namespace velmora::bench {
namespace {

void countEntry(DWORD nAttributes, BareCount& count) {
  if (nAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ++count.nDirectories;
  } else {
    ++count.nFiles;
  }
}

BareCount findFirstFilePass(const std::filesystem::path& directory) {
  const std::wstring sPattern = (directory / L"*").wstring();
  WIN32_FIND_DATAW data{};
  const HANDLE find = ::FindFirstFileExW(sPattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a bench directory");
  BareCount count;
  do {
    countEntry(data.dwFileAttributes, count);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return count;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

// Batches of 64 KiB, as FindFirstFileExW's large fetch asks the system for.
BareCount directoryInfoPass(const std::filesystem::path& directory) {
  std::unique_ptr<void, HandleCloser> handle(::CreateFileW(
      directory.wstring().c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    throw std::runtime_error("cannot open a bench directory");
  }
  constexpr std::size_t kBatchBytes = 64 * 1024;
  // Kept from pass to pass, so that no pass pays for fresh pages; the records inside are
  // 8-byte aligned, so the buffer is too.
  alignas(8) static unsigned char buffer[kBatchBytes];
  BareCount count;
  while (
      ::GetFileInformationByHandleEx(handle.get(), FileIdBothDirectoryInfo, buffer, kBatchBytes)) {
    const unsigned char* pBytes = buffer;
    for (;;) {
      const auto* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(pBytes);
      countEntry(pInfo->FileAttributes, count);
      if (pInfo->NextEntryOffset == 0) break;
      pBytes += pInfo->NextEntryOffset;
    }
  }
  if (::GetLastError() != ERROR_NO_MORE_FILES) {
    throw std::runtime_error("cannot read a bench directory");
  }
  return count;
}

}  // namespace

std::vector<BarePass> barePasses() {
  return {{"FindFirstFileExW", &findFirstFilePass},
          {"FileIdBothDirectoryInfo", &directoryInfoPass}};
}

void bareWrite(const std::filesystem::path& file, const std::string& sBytes) {
  const HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the baseline file");
  DWORD nWritten = 0;
  const BOOL bOk =
      ::WriteFile(handle, sBytes.data(), static_cast<DWORD>(sBytes.size()), &nWritten, nullptr);
  ::CloseHandle(handle);
  if (!bOk || nWritten != sBytes.size()) throw std::runtime_error("cannot write the baseline file");
}

BareCheckedOpen::BareCheckedOpen(const std::filesystem::path& directory)
    : m_directory(reinterpret_cast<std::intptr_t>(::CreateFileW(
          directory.wstring().c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS, nullptr))) {
  if (reinterpret_cast<HANDLE>(m_directory) == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open a bench directory");
  }
}

BareCheckedOpen::~BareCheckedOpen() {
  ::CloseHandle(reinterpret_cast<HANDLE>(m_directory));
}

// As the services open a file beneath the held root: the same access, sharing and options.
std::size_t BareCheckedOpen::open(const std::filesystem::path& name) const {
  const std::wstring sName = name.wstring();
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(sName.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(sName.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE,
                             reinterpret_cast<HANDLE>(m_directory), nullptr);
  HANDLE file = INVALID_HANDLE_VALUE;
  IO_STATUS_BLOCK status{};
  const NTSTATUS nStatus =
      ::NtCreateFile(&file, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (nStatus < 0) throw std::runtime_error("cannot open a bench file beneath its directory");
  wchar_t sFinal[MAX_PATH];
  const DWORD nLength =
      ::GetFinalPathNameByHandleW(file, sFinal, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(file);
  if (nLength == 0) throw std::runtime_error("cannot ask where a bench file is");
  return nLength;
}

std::uint64_t peakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace velmora::bench
