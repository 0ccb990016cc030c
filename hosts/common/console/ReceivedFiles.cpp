/*
 * Turns an offered name into a plain one and stores received bytes in a folder without replacing a
 * file there. Two routes lead in: createNewFile opens the final name at once and returns a NewFile
 * to write into, while ReceivedFile gathers the bytes first and links them to a final name in
 * keepAs. Both walk through the names that numbered builds until one is free. In ReceivedFile,
 * m_tempPath, m_bPartial, m_bKept and m_nSize together decide what its end deletes and what it
 * leaves.
 */
#include "hosts/common/console/ReceivedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/Text.h"

namespace velmora::hosts {
namespace {

// Leaves room for the suffix from numbered, at most 7 bytes as in " (9999)", under the usual
// 255-byte limit for a file name.
constexpr std::size_t kMaxNameBytes = 200;
constexpr int kMaxNumber = 9999;
constexpr std::uintmax_t kReserveBytes = 16u << 20;

// Testing single UTF-16 units is enough: these codes each fit in one unit, and no surrogate falls
// in the ranges, so a pair passes whole.
bool isUnsafe(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x061C ||
         c == 0x200E || c == 0x200F || c == 0xFEFF;
}

bool isTrimmed(char16_t c) {
  return c == u' ' || c == u'.';
}

// Cuts UTF-16 text to at most nBytes of UTF-8, never inside a character.
Text cutToBytes(const Text& sText, std::size_t nBytes) {
  Text sOut;
  std::size_t nUsed = 0;
  for (std::size_t i = 0; i < sText.size(); ++i) {
    // A high surrogate and the unit after it are measured and copied together, so the cut cannot
    // split them. With 4 bytes allowed, "aé€" costs 1, 2 and 3, and the result is "aé".
    const bool bPair = i + 1 < sText.size() && sText[i] >= 0xD800 && sText[i] < 0xDC00;
    const std::size_t nUnits = bPair ? 2 : 1;
    const std::size_t nCost = toUtf8(TextView(sText).substr(i, nUnits)).size();
    if (nUsed + nCost > nBytes) break;
    sOut.append(sText, i, nUnits);
    nUsed += nCost;
    i += nUnits - 1;
  }
  return sOut;
}

Text limitLength(const Text& sName) {
  if (toUtf8(sName).size() <= kMaxNameBytes) return sName;
  const std::size_t nDot = sName.rfind(u'.');
  // An extension counts only up to 16 units with its dot, at most 48 bytes, so the subtraction
  // below cannot wrap. 250 letters and ".txt" become 196 letters and ".txt".
  const Text sExtension =
      nDot != Text::npos && sName.size() - nDot <= 16 ? sName.substr(nDot) : Text();
  const Text sStem = sName.substr(0, sName.size() - sExtension.size());
  return cutToBytes(sStem, kMaxNameBytes - toUtf8(sExtension).size()) + sExtension;
}

// sName itself for 0, else "stem (N).ext".
std::string numbered(const std::string& sName, int nNumber) {
  if (nNumber == 0) return sName;
  const std::size_t nDot = sName.rfind('.');
  // A leading dot starts no extension. For number 1, "a.tar.gz" gives "a.tar (1).gz" and "README"
  // gives "README (1)".
  const std::size_t nStemEnd = nDot == std::string::npos || nDot == 0 ? sName.size() : nDot;
  return sName.substr(0, nStemEnd) + " (" + std::to_string(nNumber) + ")" + sName.substr(nStemEnd);
}

bool writeAll(int nFd, const char* pData, std::size_t nSize) {
  while (nSize > 0) {
    // write may take only part of the data, so the loop goes on from where it stopped. A result of
    // 0 counts as failure, or the loop could spin forever.
    const ssize_t nWritten = ::write(nFd, pData, nSize);
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten <= 0) return false;
    pData += nWritten;
    nSize -= static_cast<std::size_t>(nWritten);
  }
  return true;
}

[[noreturn]] void raiseErrno(const std::string& sWhat) {
  throw std::system_error(errno, std::generic_category(), sWhat);
}

}  // namespace

bool hasRoomFor(const std::filesystem::path& folder, std::uintmax_t nBytes) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // This call sets error afresh, so a folder that could not be made shows up here as a failure to
  // read its space.
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (error || space.available == static_cast<std::uintmax_t>(-1)) return false;
  // The reserve is tested first so that the unsigned subtraction cannot wrap, and nothing is added
  // to nBytes, which could overflow. With 20 MiB available, 4 MiB is the most that fits.
  return space.available >= kReserveBytes && nBytes <= space.available - kReserveBytes;
}

std::string safeFileName(std::string_view sOffered) {
  const std::size_t nSlash = sOffered.find_last_of("/\\");
  if (nSlash != std::string_view::npos) sOffered.remove_prefix(nSlash + 1);
  Text sName;
  for (const char16_t c : fromUtf8(sOffered)) {
    if (!isUnsafe(c)) sName.push_back(c);
  }
  // Trimming comes after the filter, because dropping a control character can bring a dot to the
  // front. A name of blanks and dots alone takes the fallback.
  const std::size_t nBegin = sName.find_first_not_of(u" .");
  if (nBegin == Text::npos) return "received-file";
  sName = sName.substr(nBegin);
  while (!sName.empty() && isTrimmed(sName.back())) sName.pop_back();
  return toUtf8(limitLength(sName));
}

NewFile::NewFile(NewFile&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)), m_path(std::move(other.m_path)) {}

// Closes without deleting: a failed transfer must call discard, or the incomplete file stays.
NewFile::~NewFile() {
  if (m_nFd >= 0) ::close(m_nFd);
}

bool NewFile::write(const char* pData, std::size_t nSize) {
  return writeAll(m_nFd, pData, nSize);
}

bool NewFile::close() {
  // The descriptor is given up before closing, so neither a second call nor the destructor closes
  // it again. Only the first call can report a failure.
  const int nFd = std::exchange(m_nFd, -1);
  return nFd < 0 || ::close(nFd) == 0;
}

void NewFile::discard() {
  close();
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

NewFile createNewFile(const std::filesystem::path& folder, const std::string& sName) {
  std::filesystem::create_directories(folder);
  for (int nNumber = 0; nNumber <= kMaxNumber; ++nNumber) {
    const std::filesystem::path path = folder / numbered(sName, nNumber);
    // O_EXCL makes the test for a free name and the creation one step, so no other process can
    // take the name in between.
    const int nFd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (nFd >= 0) return NewFile(nFd, path);
    // Only a taken name is worth another number; other errors are raised at once.
    if (errno != EEXIST) raiseErrno(path.string());
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists), sName);
}

ReceivedFile::ReceivedFile(const std::filesystem::path& folder) : m_folder(folder) {
  std::filesystem::create_directories(folder);
  // O_EXCL is left out here because with O_TMPFILE it would forbid the later link in keepAs.
  m_nFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (m_nFd >= 0) return;
  // These errors are taken to mean that unnamed files are not supported here, so a named temporary
  // file is tried; others are raised.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) raiseErrno(folder.string());
  std::string sTemplate = (folder / ".velmora-partial-XXXXXX").string();
  m_nFd = ::mkostemp(sTemplate.data(), O_CLOEXEC);  // read and write
  if (m_nFd < 0) raiseErrno(folder.string());
  m_tempPath = sTemplate;
}

ReceivedFile::ReceivedFile(const std::filesystem::path& folder, const std::string& sPartialName)
    : m_folder(folder), m_tempPath(folder / sPartialName), m_bPartial(true) {
  std::filesystem::create_directories(folder);
  // Neither O_EXCL nor O_TRUNC is given, since bytes from an earlier try must survive.
  m_nFd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_nFd < 0) raiseErrno(m_tempPath.string());
  struct stat info {};
  // The checks look at the opened file, not at its path, so a swap of the name cannot change the
  // answer. The seek makes new data follow the old. On failure the descriptor is closed by hand,
  // as the destructor does not run for a constructor that throws.
  if (::fstat(m_nFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1 || ::lseek(m_nFd, 0, SEEK_END) < 0) {
    ::close(std::exchange(m_nFd, -1));
    throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                            m_tempPath.string() + " is not a partial file of this user's");
  }
  ::fchmod(m_nFd, 0600);
  m_nSize = static_cast<std::uint64_t>(info.st_size);
}

ReceivedFile::~ReceivedFile() {
  if (m_bPartial) {
    keepPartial();
  } else {
    discard();
  }
}

// Deletes a partial too, even one that holds bytes. Calling it again does nothing, as the
// descriptor and the path are both cleared.
void ReceivedFile::discard() {
  if (m_nFd >= 0) ::close(std::exchange(m_nFd, -1));
  if (!m_bKept && !m_tempPath.empty()) ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
}

void ReceivedFile::keepPartial() {
  if (!m_bPartial || m_nSize == 0) return discard();
  if (m_nFd >= 0) ::close(std::exchange(m_nFd, -1));
  m_tempPath.clear();
}

bool ReceivedFile::write(const char* pData, std::size_t nSize) {
  if (!writeAll(m_nFd, pData, nSize)) return false;
  m_nSize += nSize;
  return true;
}

bool ReceivedFile::restart() {
  // Truncating does not move the write position; without the seek the next write would leave a gap
  // of zeros at the front.
  if (::ftruncate(m_nFd, 0) != 0 || ::lseek(m_nFd, 0, SEEK_SET) != 0) return false;
  m_nSize = 0;
  return true;
}

long ReceivedFile::readAt(std::uint64_t nOffset, char* pData, std::size_t nSize) const {
  ssize_t nRead;
  do {
    // pread leaves the file position alone, so reading back does not disturb the next write at the
    // end.
    nRead = ::pread(m_nFd, pData, nSize, static_cast<off_t>(nOffset));
  } while (nRead < 0 && errno == EINTR);
  return static_cast<long>(nRead);
}

std::filesystem::path ReceivedFile::keepAs(const std::string& sName) {
  // The data goes to disk before the final name exists, so a failure here leaves no file under
  // that name.
  if (::fsync(m_nFd) != 0) raiseErrno("the received data");
  if (m_bPartial) ::fchmod(m_nFd, 0644);  // complete: readable as any other received file
  // An unnamed file can only be reached through its descriptor's entry in /proc, which is a
  // symbolic link; AT_SYMLINK_FOLLOW makes linkat link the file behind it.
  const std::string sSource =
      m_tempPath.empty() ? "/proc/self/fd/" + std::to_string(m_nFd) : m_tempPath.string();
  const int nFlags = m_tempPath.empty() ? AT_SYMLINK_FOLLOW : 0;
  for (int nNumber = 0; nNumber <= kMaxNumber; ++nNumber) {
    const std::filesystem::path target = m_folder / numbered(sName, nNumber);
    // A link never replaces what is there: a taken name, or a link planted under it, fails.
    if (::linkat(AT_FDCWD, sSource.c_str(), AT_FDCWD, target.c_str(), nFlags) == 0) {
      // The file has two names at this point, and dropping the temporary one leaves the final one.
      // m_bKept then stops discard from unlinking the old name again.
      if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
      m_bKept = true;
      return target;
    }
    if (errno != EEXIST) raiseErrno(target.string());
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists), sName);
}

}  // namespace velmora::hosts
