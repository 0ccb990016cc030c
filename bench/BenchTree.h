// The generated share the benchmarks browse: one folder per size holding that many files (named
// like music and photo collections, some with non-ASCII names) and a few hundred
// subdirectories, the last of which holds a few files so that moving into it reads a real
// directory. A tree is made once and reused; a marker beside it says it is complete.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora::bench {

inline constexpr std::size_t kSubdirectories = 300;
inline constexpr std::size_t kFilesInLastSubdirectory = 20;

/// The name of file i of a tree, UTF-8.
std::string benchFileName(std::size_t i);
/// The name of subdirectory i; the last index sorts last without regard to case.
std::string benchSubdirectoryName(std::size_t i);

/// The tree of nFiles files under dataRoot, made first when it is missing or incomplete.
std::filesystem::path ensureTree(const std::filesystem::path& dataRoot, std::size_t nFiles);

/// A native path from UTF-8 bytes, on every platform.
std::filesystem::path pathFromUtf8(const std::string& sName);
/// A path's UTF-8 bytes, on every platform (the drive mapping takes UTF-8 folders).
std::string utf8Of(const std::filesystem::path& path);

}  // namespace velmora::bench
