// Opening what lies beneath a held directory, on Linux. The fast way is one openat2 call with
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, which the kernel refuses for any way out. Where the
// kernel lacks openat2, where a name is spelled in another case than the disk's, or where the
// kernel refused, a walk settles it: one component at a time with O_NOFOLLOW from the held
// directory, each name matched without regard to case (an exact match first), every link read
// and followed by the walk itself. A ".." above the held directory, an absolute link that does
// not name a place inside it, and more than 40 links refuse the path. Nothing is ever opened by
// a path from the top of the file system again, so a link swapped in on the way can lead only
// to another place beneath the held directory.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/Services.h"
#include "posix/SystemFiles.h"

namespace velmora::posix {

/// A directory descriptor held open, with the native path by which it was opened (used only to
/// read absolute links: one naming a place inside it is followed from the descriptor).
class PosixDirectoryHandle final : public platform::DirectoryHandle {
 public:
  /// Takes over fd, an open directory. Raises std::system_error when it cannot be examined.
  PosixDirectoryHandle(int fd, std::string sNativePath);
  int fd() const { return m_fd.get(); }
  const std::string& nativePath() const { return m_sNativePath; }
  platform::ObjectIdentity identity() const override { return m_identity; }

 private:
  FileDescriptor m_fd;
  std::string m_sNativePath;
  platform::ObjectIdentity m_identity;
};

platform::ObjectIdentity identityOf(const struct stat& st);

/// Whether the fast openat2 call may be tried; tests turn it off to walk every time.
enum class Openat2 { WhereAvailable, Never };

/// The directory that names (UTF-8 components) lead to beneath root, as a new descriptor of its
/// own (its own read position); -1 when there is none there or the way leads out. Failures
/// other than those (permission, I/O) raise std::system_error.
int openDirectoryBeneath(const PosixDirectoryHandle& root, const std::vector<std::string>& names,
                         Openat2 openat2 = Openat2::WhereAvailable);

/// Where names lead beneath root, the last one not followed: the directory that holds it (its
/// descriptor) and its name there as the disk spells it. bFound is false for a way out or a
/// missing directory on the way; a last name that is missing itself gives bFound false too.
struct Landing {
  FileDescriptor folder{-1};
  std::string sName;
  struct stat st {};
  bool bFound = false;
};
Landing landBeneath(const PosixDirectoryHandle& root, const std::vector<std::string>& names);

}  // namespace velmora::posix
