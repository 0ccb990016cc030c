#include "bench/BenchTree.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace velmora::bench {
namespace {

// Spreads neighbouring indices over the name patterns' numbers, so that names of one pattern
// do not all share their leading digits. In 64 bits on every build, so that a 32-bit build
// makes the same names as the others and a tree made by one is the tree the others measure.
std::size_t scramble(std::size_t i) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(i) * 2654435761u) % 1000003u);
}

void touch(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  if (!out) throw std::runtime_error("cannot create a bench file");
}

}  // namespace

std::filesystem::path pathFromUtf8(const std::string& sName) {
  return std::filesystem::path(std::u8string(sName.begin(), sName.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string sBytes = path.u8string();
  return std::string(sBytes.begin(), sBytes.end());
}

std::string benchFileName(std::size_t i) {
  char buffer[128];
  const std::size_t k = scramble(i);
  switch (i % 4) {
    case 0:
      std::snprintf(buffer, sizeof buffer, "Artist %03zu - Album %02zu - %02zu Track %07zu.mp3",
                    k % 997, k % 89, k % 23 + 1, i);
      break;
    case 1:
      std::snprintf(buffer, sizeof buffer, "IMG_%07zu_%04zu.JPG", i, k % 9973);
      break;
    case 2:  // "Café Ärger Photo"
      std::snprintf(buffer, sizeof buffer, "Caf\xc3\xa9 \xc3\x84rger Photo %07zu.jpeg", i);
      break;
    default:  // "Песня" (song)
      std::snprintf(buffer, sizeof buffer,
                    "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f %05zu - %07zu.ogg", k % 99991, i);
      break;
  }
  return buffer;
}

std::string benchSubdirectoryName(std::size_t i) {
  static const char* const kSpellings[] = {"Album ", "album ", "ALBUM "};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%03zu", kSpellings[i % 3], i);
  return buffer;
}

std::filesystem::path ensureTree(const std::filesystem::path& dataRoot, std::size_t nFiles) {
  const std::filesystem::path tree = dataRoot / ("files" + std::to_string(nFiles));
  const std::filesystem::path marker = dataRoot / ("files" + std::to_string(nFiles) + ".complete");
  if (std::filesystem::exists(marker)) return tree;

  // Said first, since making a big tree takes a while, and under Wine far longer: there each
  // new name is looked for in the whole directory first, without regard to case, so that the
  // time grows with the square of the count (100,000 files take most of an hour).
  std::printf("making the tree of %zu files in %s (once)\n", nFiles, utf8Of(tree).c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(tree);
  std::filesystem::create_directories(tree);
  for (std::size_t i = 0; i < kSubdirectories; ++i) {
    std::filesystem::create_directory(tree / benchSubdirectoryName(i));
  }
  const std::filesystem::path last = tree / benchSubdirectoryName(kSubdirectories - 1);
  for (std::size_t i = 0; i < kFilesInLastSubdirectory; ++i) {
    touch(last / pathFromUtf8(benchFileName(i)));
  }
  for (std::size_t i = 0; i < nFiles; ++i) touch(tree / pathFromUtf8(benchFileName(i)));
  touch(marker);
  return tree;
}

}  // namespace velmora::bench
