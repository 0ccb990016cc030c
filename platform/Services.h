// The platform seam: the one table of services through which the core reaches the user, the
// clock and the file system, grouped as the system groups them: the user and the clock; files
// by path; files beneath a held directory (whose handle, like an opened file, is the seam's
// own object); text and case. Each platform implements it in its own folder (posix/, win32/);
// tests wrap it (ForwardingServices) to fake the user interface and the clock or to inject
// faults. Paths are DOS-style everywhere ("E:\Share\Music", a drive root is "E:\").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/Form.h"
#include "platform/NameList.h"
#include "platform/Text.h"

namespace velmora::platform {

/// One directory pass: its subdirectories and its plain files, in no particular order, without
/// hidden or system entries and without names that could break an answer's lines. A name is
/// marked as a link when it is a symbolic link or junction, so that the view can check where
/// it leads before it offers it.
struct DirectoryContents {
  NameList subdirectories;
  NameList files;
};

/// What a pass keeps: every entry, or the subdirectories alone (with no files), for a pass that
/// only looks a subdirectory up and need not decode the names of the files beside it.
enum class Entries { All, Subdirectories };

/// Told of a pass's plain files batch by batch as they are read, on the thread that decodes
/// them (for a big directory a worker of the pass, while the system calls go on), so that work
/// on the names can start behind the disk's walk. It may read files, nothing else of the pass.
class FileBatchListener {
 public:
  virtual ~FileBatchListener() = default;
  /// files holds the names read so far; those from nFirst on are new.
  virtual void filesAdded(const NameList& files, std::size_t nFirst) = 0;
};

/// What a platform's pass calls after each batch: tells the listener, when there is one, of
/// the files added since it was last told.
class FileBatchTeller {
 public:
  explicit FileBatchTeller(FileBatchListener* pListener) : m_pListener(pListener) {}
  void batchRead(const NameList& files) {
    if (!m_pListener || files.size() == m_nTold) return;
    m_pListener->filesAdded(files, m_nTold);
    m_nTold = files.size();
  }

 private:
  FileBatchListener* m_pListener;
  std::size_t m_nTold = 0;
};

/// Which object of which volume: two handles on the same directory have the same identity.
struct ObjectIdentity {
  std::uint64_t nVolume = 0;
  std::uint64_t nObject = 0;
  friend bool operator==(const ObjectIdentity&, const ObjectIdentity&) = default;
};

/// An open directory, held for as long as the handle lives: renaming it or putting a link in
/// its place does not change what the handle reads.
class DirectoryHandle {
 public:
  virtual ~DirectoryHandle() = default;
  virtual ObjectIdentity identity() const = 0;
};

/// Where a path of names beneath a held directory leads, every link on the way resolved.
struct Resolved {
  enum class Kind { None, Directory, PlainFile };
  /// None: missing, leading outside the held directory, or neither a directory nor a plain file.
  Kind kind = Kind::None;
  /// The directory that holds what the names lead to, and its name there as the disk spells it.
  ObjectIdentity folder;
  Text sName;
};

enum class Durability { Transient, Durable };

/// A text file being written, piece by piece, in the system's ANSI code page. It replaces the
/// old file of its name only at commit(), once complete; dropped without commit() (after a
/// failure on the way), it leaves the old file as it was and nothing beside it.
class TextFileWriter {
 public:
  virtual ~TextFileWriter() = default;
  /// Adds text. A failure to write may be raised here or only by commit().
  virtual void write(TextView sText) = 0;
  virtual void commit() = 0;
};

class Services {
 public:
  virtual ~Services() = default;

  // --- The user and the clock ---
  /// A notice: title "MSN Messenger Velmora", information icon, one OK button. Modal: it
  /// returns once the user is done, as the configuration window's surface does.
  virtual void showNotice(const Text& sText) = 0;
  virtual std::unique_ptr<FormSurface> createFormSurface() = 0;
  /// The current local date and time.
  virtual LocalTime now() = 0;

  // --- Files by path: the plug-in's own folder and the local user's browsing ---
  /// The plug-in's own folder, without a trailing backslash.
  virtual Text ownFolder() = 0;
  /// The drives, as "C:", in letter order.
  virtual std::vector<Text> drives() = 0;
  /// Reads a directory once. Raises PathNotFound (no such directory), DeviceUnavailable (drive
  /// not ready) or PermissionDenied.
  virtual DirectoryContents readDirectory(const Text& sPath) = 0;
  /// True when the path names an existing plain file (not a directory, not hidden or system);
  /// wildcards in the last component match as the system matches them.
  virtual bool isPlainFile(const Text& sPath) = 0;
  /// The first line of a text file in the system's ANSI code page, without its line end.
  /// Raises FileNotFound, or InputPastEnd for an empty file.
  virtual Text readFirstLine(const Text& sPath) = 0;
  /// Starts writing a text file (see TextFileWriter), which replaces the old one only once
  /// complete, so a failure leaves the old content in place. A durable file is on the disk
  /// before it replaces the old one, so that a crash or a power cut leaves one content or the
  /// other; a transient one (the listing file, rewritten for every big listing and sent at
  /// once) skips that flush, which costs more than the rest of the write.
  virtual std::unique_ptr<TextFileWriter> createTextFile(const Text& sPath,
                                                         Durability durability) = 0;
  /// Writes a text file whole.
  void writeTextFile(const Text& sPath, TextView sContent,
                     Durability durability = Durability::Durable) {
    const std::unique_ptr<TextFileWriter> file = createTextFile(sPath, durability);
    file->write(sContent);
    file->commit();
  }
  /// Removes a file if it is there; nothing is reported either way.
  virtual void removeFile(const Text& sPath) = 0;

  // --- Files beneath a held directory: the share's boundary ---
  // Names are single path components, each matched without regard to case (an exact match
  // first) in the directory reached so far. Links on the way are followed only where they lead
  // to a directory beneath the held one; no name is ever resolved as text from the top of a
  // drive again.
  /// Opens a directory by its full path and holds it. Raises PathNotFound (no such directory,
  /// or not a directory), DeviceUnavailable or PermissionDenied.
  virtual std::unique_ptr<DirectoryHandle> openDirectory(const Text& sPath) = 0;
  /// Opens the directory that names lead to beneath root (root itself for no names); null when
  /// there is none there, it leads outside root, or root has been deleted. Other failures
  /// (permission, device) raise.
  virtual std::unique_ptr<DirectoryHandle> openBeneath(const DirectoryHandle& root,
                                                       const std::vector<Text>& names) = 0;
  /// Reads the very directory a handle holds, as readDirectory reads one by path, keeping the
  /// entries asked for; a listener is told of the files as they are read.
  virtual DirectoryContents readOpenedDirectory(const DirectoryHandle& directory, Entries entries,
                                                FileBatchListener* pListener = nullptr) = 0;
  /// What names lead to beneath root; kind None for nothing there or a way out. Raises as
  /// openBeneath.
  virtual Resolved resolveBeneath(const DirectoryHandle& root, const std::vector<Text>& names) = 0;

  // --- Text and case ---
  /// Lower-cases names on disk the way the system compares file names, one UTF-16 unit for
  /// one, so the result has the length of the input. Words of the protocol (commands, codes)
  /// are ASCII and compare by lowerAscii (platform/Text.h) instead.
  virtual Text toLower(const Text& sText) = 0;

  // --- The machine ---
  /// How many processors this process may run on (at least 1): fewer than the machine has
  /// where it is confined to some, as a process started by `taskset` or with an affinity mask
  /// is. Work spread over threads is spread over this many.
  virtual std::size_t usableProcessors() = 0;
};

}  // namespace velmora::platform
