// The baselines on POSIX: readdir with d_type, open/write/close, openat2 beneath a held
// directory, getrusage.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "bench/BareDisk.h"

namespace velmora::bench {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed opendir never reaches closedir.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

BareCount readdirPass(const std::filesystem::path& directory) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) throw std::runtime_error("cannot open a bench directory");
  BareCount count;
  while (const dirent* entry = ::readdir(dir.get())) {
    // The type comes with the entry, so no stat per name is paid. "." and ".." count as
    // directories where the system lists them; links and entries of unknown type count as neither.
    if (entry->d_type == DT_DIR) ++count.nDirectories;
    if (entry->d_type == DT_REG) ++count.nFiles;
  }
  return count;
}

}  // namespace

std::vector<BarePass> barePasses() {
  return {{"readdir", &readdirPass}};
}

void bareWrite(const std::filesystem::path& file, const std::string& sBytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create the baseline file");
  std::size_t nDone = 0;
  // One write may take only part: of 10 bytes, if 6 go out, the next call starts at offset 6 with
  // 4 left. An interrupted call is repeated; an empty string skips the loop and leaves an empty
  // file.
  while (nDone < sBytes.size()) {
    const ssize_t n = ::write(fd, sBytes.data() + nDone, sBytes.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    nDone += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Checked after the close, so a failed write does not leak the descriptor.
  if (nDone != sBytes.size()) throw std::runtime_error("cannot write the baseline file");
}

BareCheckedOpen::BareCheckedOpen(const std::filesystem::path& directory)
    : m_directory(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // A throw here means the destructor does not run, so close is not given -1.
  if (m_directory < 0) throw std::runtime_error("cannot open a bench directory");
}

BareCheckedOpen::~BareCheckedOpen() {
  ::close(static_cast<int>(m_directory));
}

std::size_t BareCheckedOpen::open(const std::filesystem::path& name) const {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  // The kernel itself refuses names that lead out of the held directory, through "..", an absolute
  // path or a link.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd =
      ::syscall(SYS_openat2, static_cast<int>(m_directory), name.c_str(), &how, sizeof how);
  if (fd < 0) throw std::runtime_error("cannot open a bench file beneath its directory");
  struct stat st {};
  const int nStat = ::fstat(static_cast<int>(fd), &st);
  ::close(static_cast<int>(fd));
  if (nStat != 0) throw std::runtime_error("cannot ask where a bench file is");
  // Yields 1 for a non-zero inode number, otherwise 0, not a path length.
  return static_cast<std::size_t>(st.st_ino != 0);
}

std::uint64_t peakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Widened before multiplying, so 32-bit arithmetic cannot overflow: 2048 KiB gives 2097152
  // bytes.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

}  // namespace velmora::bench
