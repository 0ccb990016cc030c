// The baselines on Windows: two bare passes (FindFirstFileExW with basic information and large
// fetches, and GetFileInformationByHandleEx reading FileIdBothDirectoryInfo batches from a
// directory handle), CreateFileW/WriteFile/CloseHandle, and the peak working set.
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no extra library
#include "win32/WinApi.h"
// psapi.h needs the types of windows.h first.
#include <psapi.h>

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

std::uint64_t peakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace velmora::bench
