// The baselines on Windows: FindFirstFileW/FindNextFileW with the entry's attributes,
// CreateFileW/WriteFile/CloseHandle, and the peak working set.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#ifndef UNICODE
#define UNICODE
#endif
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no extra library
#include <psapi.h>
#include <windows.h>

#include <stdexcept>

#include "bench/BareDisk.h"

namespace velmora::bench {

BareCount barePass(const std::filesystem::path& directory) {
  const std::wstring sPattern = (directory / L"*").wstring();
  WIN32_FIND_DATAW data{};
  const HANDLE find = ::FindFirstFileW(sPattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a bench directory");
  BareCount count;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ++count.nDirectories;
    } else {
      ++count.nFiles;
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return count;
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
