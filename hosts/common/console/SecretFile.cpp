/*
 * Reads a secret from the first line of a file after checking who owns the file and who may open
 * it. The file is opened once, and the checks and the reading use that same descriptor, so
 * replacing the path in between has no effect. Each fault leaves through fail, which throws, so
 * the steps below it can rely on the checks above.
 */
#include "hosts/common/console/SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/SystemFiles.h"

namespace velmora::hosts {
namespace {

constexpr std::size_t kMaxLine = 4096;

// Compares the normalised paths without resolving links. A file in a subfolder does not count, and
// a null or empty directory matches nothing.
bool liesDirectlyIn(const std::filesystem::path& path, const char* pDirectory) {
  if (!pDirectory || !*pDirectory) return false;
  return std::filesystem::absolute(path).lexically_normal().parent_path() ==
         std::filesystem::absolute(pDirectory).lexically_normal();
}

}  // namespace

std::string readSecretFile(const std::filesystem::path& path, std::string_view sWhat,
                           const char* pCredentialsDirectory) {
  const std::string sName = std::string(sWhat) + " " + path.string();
  auto fail = [&](const std::string& sFault) { throw SecretFileError("the " + sName + sFault); };
  // O_NONBLOCK: a FIFO in the file's place must not hold the host at start-up; it is
  // refused below as no regular file.
  posix::FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ELOOP) fail(" is a symbolic link; name the file itself");
    fail(std::string(" cannot be opened: ") + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) fail(" is no regular file");
  if (liesDirectlyIn(path, pCredentialsDirectory)) {
    // Group bits are let through because an ACL's mask shows up in them: mode 0440 passes here but
    // fails the 077 test outside this directory.
    if ((info.st_uid != ::geteuid() && info.st_uid != 0) || (info.st_mode & 007) != 0) {
      fail(" in the credentials directory is open to other users");
    }
  } else if (info.st_uid != ::geteuid()) {
    fail(" must belong to the user running the host");
  } else if ((info.st_mode & 077) != 0) {
    fail(" is readable or writable by group or others; make it yours alone (chmod 600)");
  }
  std::string sContent;
  char buffer[1024];
  ssize_t nRead = 0;
  // Stops once more than 4096 bytes are held, so a huge file costs at most 5120 bytes of memory.
  while (sContent.size() <= kMaxLine && (nRead = ::read(file.get(), buffer, sizeof buffer)) > 0) {
    sContent.append(buffer, static_cast<std::size_t>(nRead));
  }
  if (nRead < 0) fail(std::string(" cannot be read: ") + std::strerror(errno));
  const std::size_t nBreak = sContent.find_first_of("\r\n");
  if (nBreak == std::string::npos && sContent.size() > kMaxLine) {
    fail(" has a first line longer than 4096 bytes");
  }
  // Without a line break nBreak is npos and the whole content is taken. A file that starts with a
  // line break gives an empty line and is refused.
  std::string sLine = sContent.substr(0, nBreak);
  if (sLine.empty()) fail(" is empty (the secret is its first line)");
  return sLine;
}

}  // namespace velmora::hosts
