// The baselines every benchmark is measured against: what the disk itself costs, with nothing
// of ours on top. One bare pass over a directory (each entry's name and type, nothing kept) and
// one plain write of a given number of bytes to a file. Each platform has its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::bench {

struct BareCount {
  std::size_t nDirectories = 0;
  std::size_t nFiles = 0;
};

/// One pass over a directory: readdir and the entry type (FindFirstFile/FindNextFile on
/// Windows), counting subdirectories and plain files.
BareCount barePass(const std::filesystem::path& directory);

/// Creates or truncates a file, writes the bytes and closes it.
void bareWrite(const std::filesystem::path& file, const std::string& sBytes);

/// The process's peak resident memory so far, in bytes.
std::uint64_t peakResidentBytes();

}  // namespace velmora::bench
