// The baselines every benchmark is measured against: what the disk itself costs, with nothing
// of ours on top. Bare passes over a directory (each entry's name and type, nothing kept) and
// one plain write of a given number of bytes to a file. Each platform has its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::bench {

struct BareCount {
  std::size_t nDirectories = 0;
  std::size_t nFiles = 0;
};

/// One way the system offers to walk a directory. A platform with more than one lists them
/// all; the runner times each and takes the fastest as the baseline.
struct BarePass {
  const char* sName;  // the system call it uses, one word, for the results
  BareCount (*pass)(const std::filesystem::path& directory);
};

/// The bare passes of this platform: readdir with the entry type on POSIX; on Windows
/// FindFirstFileExW (basic information, large fetch) and GetFileInformationByHandleEx
/// (FileIdBothDirectoryInfo) on a directory handle.
std::vector<BarePass> barePasses();

/// Creates or truncates a file, writes the bytes and closes it.
void bareWrite(const std::filesystem::path& file, const std::string& sBytes);

/// The least a checked file request must do on this platform, with the calls the platform's
/// services make for it: one open of a file beneath a held directory, the question where the
/// open landed, and the close. On POSIX openat2 beneath the directory and fstat; on Windows
/// NtCreateFile relative to the directory's handle and GetFinalPathNameByHandleW, each a round
/// trip to the Wine server under Wine.
class BareCheckedOpen {
 public:
  /// Opens and holds the directory.
  explicit BareCheckedOpen(const std::filesystem::path& directory);
  ~BareCheckedOpen();
  BareCheckedOpen(const BareCheckedOpen&) = delete;
  BareCheckedOpen& operator=(const BareCheckedOpen&) = delete;

  /// Opens the file of that name beneath the directory, asks where it is and closes it; raises
  /// when it does not open. Returns the length of what the system said it is.
  std::size_t open(const std::filesystem::path& name) const;

 private:
  std::intptr_t m_directory;  // the descriptor or the handle
};

/// The process's peak resident memory so far, in bytes.
std::uint64_t peakResidentBytes();

}  // namespace velmora::bench
