// Where received files go: a name taken from what the sender offered, stripped of any path and
// of every character that could mislead a terminal or a file manager, and a new file under it
// that never replaces an existing one: either made under its name at once (NewFile, removed
// again when the transfer fails) or nameless until it is complete (ReceivedFile).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::hosts {

/// The offered name reduced to a plain file name: the text after its last "/" or "\"; control
/// characters (C0, DEL, C1), line and paragraph separators and bidirectional overrides left
/// out; malformed UTF-8 replaced; leading dots and blanks and trailing blanks and dots removed
/// (no hidden files, no "." or ".."); at most 200 bytes, keeping the extension.
/// "received-file" when nothing is left.
std::string safeFileName(std::string_view sOffered);

/// Whether nBytes more fit in the folder's file system (the folder made when missing), keeping
/// a small reserve so that a received file never fills the disk to the last block. A free space
/// that cannot be read counts as no room: a download is refused rather than risked.
bool hasRoomFor(const std::filesystem::path& folder, std::uintmax_t nBytes);

/// A file opened for writing that was created by this call.
class NewFile {
 public:
  NewFile(int nFd, std::filesystem::path path) : m_nFd(nFd), m_path(std::move(path)) {}
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  const std::filesystem::path& path() const { return m_path; }
  /// Writes all of the bytes; false on a write error (disk full).
  bool write(const char* pData, std::size_t nSize);
  /// Closes the file; false when the last data could not be written.
  bool close();
  /// Closes and deletes it: an incomplete transfer leaves nothing behind.
  void discard();

 private:
  int m_nFd;
  std::filesystem::path m_path;
};

/// Creates sName in the folder (made when missing), or "stem (1).ext", "stem (2).ext" and so on
/// when the name is taken. The file is created exclusively, so neither an existing file nor a
/// link planted under the name is ever opened. Raises std::system_error when no name is free.
NewFile createNewFile(const std::filesystem::path& folder, const std::string& sName);

/// A file being received into a folder that has no name there until it is complete (an
/// unnamed temporary file, or where the file system cannot make one a hidden temporary name),
/// so a failed or cut transfer leaves nothing behind; once complete it is linked under a safe
/// new name, which never replaces a file that is there.
class ReceivedFile {
 public:
  /// Opens a new temporary file in the folder (made when missing). Raises std::system_error.
  explicit ReceivedFile(const std::filesystem::path& folder);
  ~ReceivedFile();
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  /// Writes all of the bytes; false on a write error (disk full).
  bool write(const char* pData, std::size_t nSize);
  /// The folder the file goes into once complete.
  const std::filesystem::path& folder() const { return m_folder; }
  /// Gives the complete file the name, or "stem (1).ext", "stem (2).ext"... when it is taken;
  /// returns the path. Raises std::system_error when the data cannot be kept.
  std::filesystem::path keepAs(const std::string& sName);
  /// Closes the file and removes its temporary name now, not at the end of the object: a
  /// transfer cut while others run leaves nothing behind meanwhile.
  void discard();

 private:
  std::filesystem::path m_folder;
  int m_nFd = -1;
  std::filesystem::path m_tempPath;  // empty for an unnamed file
  bool m_bKept = false;
};

}  // namespace velmora::hosts
