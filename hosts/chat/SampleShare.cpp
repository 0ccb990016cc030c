/*
 * Writes a fixed tree of small text files and generated binary files below one folder. The old
 * tree is removed first, so leftovers from an earlier run cannot change a listing. Neither the
 * time nor a random source enters the content, which depends only on the constants and seeds here.
 */
#include "hosts/chat/SampleShare.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace velmora::hosts::chat {
namespace {

constexpr int kArchiveReports = 52;            // one a week: far past a chat message
constexpr std::size_t kVideoBytes = 6u << 20;  // large enough for a progress bar

void writeFile(const std::filesystem::path& path, const std::string& sContent) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(sContent.data(), static_cast<std::streamsize>(sContent.size()));
  // The stream does not throw by itself, so a failed open or write is noticed here and raised with
  // the path; the error code stays empty.
  if (!file) throw std::filesystem::filesystem_error("cannot write", path, std::error_code());
}

// Bytes that look like a binary file and are the same everywhere: a fixed linear
// congruential sequence.
std::string binaryContent(std::size_t nBytes, std::uint32_t nSeed) {
  std::string sBytes(nBytes, '\0');
  std::uint32_t n = nSeed;
  for (char& c : sBytes) {
    // Unsigned arithmetic wraps modulo 2^32 on every system, which keeps the sequence identical.
    // Seed 1 gives n = 1015568748 first, whose top byte is 60, so beach.jpg starts with 0x3C.
    n = n * 1664525u + 1013904223u;
    c = static_cast<char>(n >> 24);
  }
  return sBytes;
}

// Pads week numbers so that names sort in week order: 7 becomes "07", 12 stays "12".
std::string twoDigits(int n) {
  return n < 10 ? '0' + std::to_string(n) : std::to_string(n);
}

}  // namespace

void buildSampleShare(const std::filesystem::path& folder) {
  // Deletes the folder with everything in it; a folder that does not exist yet is no error.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  writeFile(folder / "Notes.txt",
            "Things to bring on Saturday:\r\n- the map\r\n- two torches\r\n- sandwiches\r\n");
  writeFile(folder / "My Holiday Plans.txt",
            "Week 1: the coast.\r\nWeek 2: the mountains, if the weather holds.\r\n");
  writeFile(folder / ".hidden-notes.txt", "Dot-files are hidden and never listed.\r\n");

  std::filesystem::create_directories(folder / "Photos");
  writeFile(folder / "Photos" / "beach.jpg", binaryContent(48 * 1024, 1));
  writeFile(folder / "Photos" / "mountain.jpg", binaryContent(64 * 1024, 2));

  std::filesystem::create_directories(folder / "Music");

  std::filesystem::create_directories(folder / "Archive");
  for (int nWeek = 1; nWeek <= kArchiveReports; ++nWeek) {
    writeFile(folder / "Archive" / ("report-2025-week-" + twoDigits(nWeek) + ".txt"),
              "Weekly report, week " + std::to_string(nWeek) + " of 2025.\r\n");
  }

  std::filesystem::create_directories(folder / "Videos");
  writeFile(folder / "Videos" / "holiday.mp4", binaryContent(kVideoBytes, 3));
}

}  // namespace velmora::hosts::chat
