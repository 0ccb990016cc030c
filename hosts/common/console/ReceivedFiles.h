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
///
/// A resumable one instead lives under a hidden partial name of the caller's while it is
/// incomplete (owner-only, so nobody else on the machine reads a half file), and a cut leaves
/// what arrived there for the next try to continue.
class ReceivedFile {
 public:
  /// Opens a new temporary file in the folder (made when missing). Raises std::system_error.
  explicit ReceivedFile(const std::filesystem::path& folder);
  /// Opens the partial sPartialName (a hidden name) in the folder, or makes it empty, owner-only.
  /// Raises std::system_error, also when what is under the name is not a plain file of this
  /// user's with that one name (a link planted there is never followed).
  ReceivedFile(const std::filesystem::path& folder, const std::string& sPartialName);
  ~ReceivedFile();
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  /// Writes all of the bytes at the end; false on a write error (disk full).
  bool write(const char* pData, std::size_t nSize);
  /// The bytes already there: what an earlier try left in a partial; 0 for a new file.
  std::uint64_t size() const { return m_nSize; }
  /// Empties the file, for a transfer that starts from the beginning after all.
  bool restart();
  /// Reads what has been written, from nOffset on; the count read, 0 at the end, -1 on error.
  long readAt(std::uint64_t nOffset, char* pData, std::size_t nSize) const;
  /// Closes the file, leaving a partial that holds any bytes for the next try; an empty one,
  /// and a nameless or temporary file, leaves nothing.
  void keepPartial();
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
  bool m_bPartial = false;  // m_tempPath is a partial to keep after a cut
  std::uint64_t m_nSize = 0;
};

}  // namespace velmora::hosts
