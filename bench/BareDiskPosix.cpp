// The baselines on POSIX: readdir with d_type, open/write/close, getrusage.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "bench/BareDisk.h"

namespace velmora::bench {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

BareCount readdirPass(const std::filesystem::path& directory) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) throw std::runtime_error("cannot open a bench directory");
  BareCount count;
  while (const dirent* entry = ::readdir(dir.get())) {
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
  while (nDone < sBytes.size()) {
    const ssize_t n = ::write(fd, sBytes.data() + nDone, sBytes.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    nDone += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (nDone != sBytes.size()) throw std::runtime_error("cannot write the baseline file");
}

std::uint64_t peakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

}  // namespace velmora::bench
