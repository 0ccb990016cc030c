// A file being downloaded into the received folder. Until it is complete it has no name there
// (an unnamed temporary file, or where the file system cannot make one a hidden temporary
// name), so a failed or cut download leaves nothing behind; once complete it is linked under a
// safe new name, which never replaces a file that is there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::xmpp {

/// The name a downloaded URL is saved under: its last path segment, percent-decoding undone,
/// made safe as every received file's name is ("received-file" when nothing is left).
std::string fileNameOfUrl(std::string_view sUrl);

class ReceivedFile {
 public:
  /// Opens a new temporary file in the folder (made when missing). Raises std::system_error.
  explicit ReceivedFile(const std::filesystem::path& folder);
  ~ReceivedFile();
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  /// Writes all of the bytes; false on a write error (disk full).
  bool write(const char* pData, std::size_t nSize);
  /// Gives the complete file the name, or "stem (1).ext", "stem (2).ext"... when it is taken;
  /// returns the path. Raises std::system_error when the data cannot be kept.
  std::filesystem::path keepAs(const std::string& sName);

 private:
  std::filesystem::path m_folder;
  int m_nFd = -1;
  std::filesystem::path m_tempPath;  // empty for an unnamed file
  bool m_bKept = false;
};

}  // namespace velmora::xmpp
