// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::hosts::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string sTemplate =
        (std::filesystem::temp_directory_path() / "velmora-host-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer.
    m_path = ::mkdtemp(sTemplate.data());
  }
  ~TempFolder() {
    // The overload with an error code does not throw for a failed removal, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  // A second owner would remove the folder while the first still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& sRelative) const { return m_path / sRelative; }

  void write(const std::string& sRelative, const std::string& sContent) const {
    // ofstream creates no folders, so "a/b.txt" needs "a" made first.
    std::filesystem::create_directories((m_path / sRelative).parent_path());
    std::ofstream(m_path / sRelative, std::ios::binary) << sContent;
  }
  // Unlike write, this takes the path as given, not relative to the folder. A file that cannot be
  // opened reads as empty.
  std::string read(const std::filesystem::path& path) const {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace velmora::hosts::testing
