#include "posix/Beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>

#include "posix/LowerCase.h"

namespace velmora::posix {
namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// Cleared once the kernel has answered that it has no openat2.
std::atomic<bool> g_bKernelHasOpenat2{true};

[[noreturn]] void raiseErrno() {
  throw std::system_error(errno, std::generic_category());
}

// What errno says about a name that is not there, or a way that is not open to us on purpose.
bool isMissing(int nErrno) {
  return nErrno == ENOENT || nErrno == ENOTDIR || nErrno == ELOOP || nErrno == EXDEV;
}

// A descriptor of the same directory with a read position of its own.
int reopen(int dirFd) {
  return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The entry of dirFd whose name equals sName without regard to case; empty when none does.
std::optional<std::string> findEntryIgnoringCase(int dirFd, const std::string& sName) {
  const int fd = reopen(dirFd);
  if (fd < 0) return std::nullopt;
  DIR* const dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  const Text sWanted = lowerText(fromUtf8(sName));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view sEntry(entry->d_name);
    if (sEntry.size() == sName.size() && isValidUtf8(sEntry) &&
        lowerText(fromUtf8(sEntry)) == sWanted) {
      found = std::string(sEntry);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Looks sName up in dirFd without following it, spelling it as the disk does unless bExact (a
// link's target names entries exactly, as the kernel would). False for a missing entry.
bool statEntry(int dirFd, std::string& sName, bool bExact, struct stat& st) {
  if (::fstatat(dirFd, sName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (!isMissing(errno)) raiseErrno();
  if (bExact) return false;
  const std::optional<std::string> spelled = findEntryIgnoringCase(dirFd, sName);
  if (!spelled) return false;
  sName = *spelled;
  if (::fstatat(dirFd, sName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (!isMissing(errno)) raiseErrno();
  return false;
}

std::string readLink(int dirFd, const std::string& sName) {
  std::string sTarget(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dirFd, sName.c_str(), sTarget.data(), sTarget.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sTarget.size()) {
      sTarget.resize(static_cast<std::size_t>(n));
      return sTarget;
    }
    sTarget.resize(sTarget.size() * 2);
  }
}

// The part of an absolute link target that lies below the root's path, when it names a place
// inside the root by whole components; empty when it names a place elsewhere.
std::optional<std::string> belowRoot(const std::string& sRootPath, const std::string& sTarget) {
  if (sRootPath.empty()) return std::nullopt;
  if (sRootPath == "/") return sTarget;
  if (sTarget.compare(0, sRootPath.size(), sRootPath) != 0) return std::nullopt;
  if (sTarget.size() > sRootPath.size() && sTarget[sRootPath.size()] != '/') return std::nullopt;
  return sTarget.substr(sRootPath.size());
}

struct Pending {
  std::string sName;
  bool bExact;
};

// Puts a link target's components in front of what is still to walk, in their order; an
// empty target (an absolute link to the root itself) stands for the directory reached.
void prependComponents(std::deque<Pending>& pending, const std::string& sTarget) {
  std::vector<Pending> parts;
  std::size_t nBegin = 0;
  while (nBegin <= sTarget.size()) {
    const std::size_t nEnd = std::min(sTarget.find('/', nBegin), sTarget.size());
    if (nEnd > nBegin) parts.push_back({sTarget.substr(nBegin, nEnd - nBegin), true});
    nBegin = nEnd + 1;
  }
  if (parts.empty()) parts.push_back({".", true});
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

int tryOpenat2(int rootFd, const std::vector<std::string>& names) {
  std::string sRelative;
  for (const std::string& sName : names) {
    if (!sRelative.empty()) sRelative += '/';
    sRelative += sName;
  }
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, rootFd, sRelative.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) g_bKernelHasOpenat2 = false;
  return static_cast<int>(fd);
}

}  // namespace

platform::ObjectIdentity identityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

PosixDirectoryHandle::PosixDirectoryHandle(int fd, std::string sNativePath)
    : m_fd(fd), m_sNativePath(std::move(sNativePath)) {
  struct stat st {};
  if (::fstat(m_fd.get(), &st) != 0) raiseErrno();
  m_identity = identityOf(st);
}

Landing landBeneath(const PosixDirectoryHandle& root, const std::vector<std::string>& names) {
  std::vector<FileDescriptor> opened;  // the directories walked into below the root, in order
  auto current = [&] { return opened.empty() ? root.fd() : opened.back().get(); };
  auto landHere = [&](std::string sName, const struct stat& st) {
    Landing landing;
    landing.folder = opened.empty() ? FileDescriptor(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0))
                                    : std::move(opened.back());
    if (landing.folder.get() < 0) raiseErrno();
    landing.sName = std::move(sName);
    landing.st = st;
    landing.bFound = true;
    return landing;
  };
  auto landOnCurrent = [&] {
    struct stat st {};
    if (::fstat(current(), &st) != 0) raiseErrno();
    return landHere(".", st);
  };

  std::deque<Pending> pending;
  for (const std::string& sName : names) pending.push_back({sName, false});
  int nLinks = 0;
  while (!pending.empty()) {
    Pending next = std::move(pending.front());
    pending.pop_front();
    if (next.sName.empty() || next.sName == ".") {
      if (pending.empty()) return landOnCurrent();
      continue;
    }
    if (next.sName == "..") {
      if (opened.empty()) return {};  // above the root
      opened.pop_back();
      if (pending.empty()) return landOnCurrent();
      continue;
    }
    if (next.sName.find('/') != std::string::npos) return {};
    struct stat st {};
    if (!statEntry(current(), next.sName, next.bExact, st)) return {};
    if (S_ISLNK(st.st_mode)) {
      if (++nLinks > kMaxLinks) return {};
      std::string sTarget = readLink(current(), next.sName);
      if (sTarget.empty()) return {};
      if (sTarget[0] == '/') {
        const std::optional<std::string> below = belowRoot(root.nativePath(), sTarget);
        if (!below) return {};
        opened.clear();
        sTarget = *below;
      }
      prependComponents(pending, sTarget);
      continue;
    }
    if (pending.empty()) return landHere(std::move(next.sName), st);
    if (!S_ISDIR(st.st_mode)) return {};
    const int fd =
        ::openat(current(), next.sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (isMissing(errno)) return {};  // swapped on the way
      raiseErrno();
    }
    opened.emplace_back(fd);
  }
  return {};
}

int openDirectoryBeneath(const PosixDirectoryHandle& root, const std::vector<std::string>& names,
                         Openat2 openat2) {
  if (names.empty()) {
    // The root itself: a deleted root has no links left and serves nothing any more.
    struct stat st {};
    if (::fstat(root.fd(), &st) != 0) raiseErrno();
    if (st.st_nlink == 0) return -1;
    const int fd = reopen(root.fd());
    if (fd < 0 && !isMissing(errno)) raiseErrno();
    return fd;
  }
  for (const std::string& sName : names) {
    if (sName.find('/') != std::string::npos) return -1;  // not one name
  }
  if (openat2 == Openat2::WhereAvailable && g_bKernelHasOpenat2) {
    const int fd = tryOpenat2(root.fd(), names);
    if (fd >= 0) return fd;
    // Refused or not found as spelled: the walk decides, matching case and reading links.
  }
  const Landing landing = landBeneath(root, names);
  if (!landing.bFound || !S_ISDIR(landing.st.st_mode)) return -1;
  const int fd = ::openat(landing.folder.get(), landing.sName.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && !isMissing(errno)) raiseErrno();
  return fd;
}

}  // namespace velmora::posix
