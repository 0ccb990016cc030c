/*
 * Derives a local name from a URL and stores a download so that it gets its final name only when
 * complete. The constructor opens a temporary file, write appends to it, and keepAs flushes it and
 * links it under a free name. The destructor closes the descriptor and removes a temporary name
 * that was not kept. System errors are thrown through raise, which reads errno, so errno must
 * still hold the failure when it is called.
 */
#include "hosts/xmpp/ReceivedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "hosts/irc/ReceivedFiles.h"

namespace velmora::xmpp {
namespace {

constexpr int kMaxNumber = 9999;

[[noreturn]] void raise(const std::string& sWhat) {
  throw std::system_error(errno, std::generic_category(), sWhat);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view sText) {
  std::string sOut;
  for (std::size_t i = 0; i < sText.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands: "%20" becomes a blank, while
    // "100%" and "%2" stay unchanged.
    if (sText[i] == '%' && i + 2 < sText.size() && hexValue(sText[i + 1]) >= 0 &&
        hexValue(sText[i + 2]) >= 0) {
      sOut.push_back(static_cast<char>(hexValue(sText[i + 1]) * 16 + hexValue(sText[i + 2])));
      i += 2;
    } else {
      sOut.push_back(sText[i]);
    }
  }
  return sOut;
}

std::string numbered(const std::string& sName, int nNumber) {
  if (nNumber == 0) return sName;
  const std::size_t nDot = sName.rfind('.');
  // The number goes before the last dot: "a.tar.gz" with 2 gives "a.tar (2).gz". A dot at the very
  // start begins no extension, so ".profile" with 1 gives ".profile (1)".
  const std::size_t nStemEnd = nDot == std::string::npos || nDot == 0 ? sName.size() : nDot;
  return sName.substr(0, nStemEnd) + " (" + std::to_string(nNumber) + ")" + sName.substr(nStemEnd);
}

}  // namespace

std::string fileNameOfUrl(std::string_view sUrl) {
  // The query and fragment go first, because a "/" inside them would otherwise be taken for the
  // last path separator.
  sUrl = sUrl.substr(0, sUrl.find_first_of("?#"));
  const std::size_t nScheme = sUrl.find("://");
  if (nScheme != std::string_view::npos) sUrl.remove_prefix(nScheme + 3);
  const std::size_t nPath = sUrl.find('/');
  // A URL with a host but no path leaves an empty text here, so the host never becomes the file
  // name.
  sUrl = nPath == std::string_view::npos ? std::string_view() : sUrl.substr(nPath);
  const std::size_t nLast = sUrl.rfind('/');
  if (nLast != std::string_view::npos) sUrl.remove_prefix(nLast + 1);
  // The decoded text may hold "/" or "\" again; the safe name keeps only what follows them.
  return irc::safeFileName(percentDecoded(sUrl));
}

ReceivedFile::ReceivedFile(const std::filesystem::path& folder) : m_folder(folder) {
  std::filesystem::create_directories(folder);
  m_nFd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (m_nFd >= 0) return;
  // These errors can mean that unnamed files are not supported here, so a named one is tried; any
  // other error is final.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) raise(folder.string());
  std::string sTemplate = (folder / ".velmora-partial-XXXXXX").string();
  // mkostemp writes the chosen name over the X's in place, so the template must be a modifiable
  // string.
  m_nFd = ::mkostemp(sTemplate.data(), O_CLOEXEC);
  if (m_nFd < 0) raise(folder.string());
  m_tempPath = sTemplate;
}

ReceivedFile::~ReceivedFile() {
  if (m_nFd >= 0) ::close(m_nFd);
  if (!m_bKept && !m_tempPath.empty()) ::unlink(m_tempPath.c_str());
}

bool ReceivedFile::write(const char* pData, std::size_t nSize) {
  while (nSize > 0) {
    // One call may take only part of the bytes: if 4 of 10 are written, the loop goes on with the
    // remaining 6.
    const ssize_t nWritten = ::write(m_nFd, pData, nSize);
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten <= 0) return false;
    pData += nWritten;
    nSize -= static_cast<std::size_t>(nWritten);
  }
  return true;
}

std::filesystem::path ReceivedFile::keepAs(const std::string& sName) {
  // The data is flushed before the link is made, so a failed flush never leaves a final name
  // behind.
  if (::fsync(m_nFd) != 0) raise("the received data");
  // An unnamed file can be linked only through its open descriptor; the /proc entry is a symbolic
  // link, so AT_SYMLINK_FOLLOW is needed to reach the file itself.
  const std::string sSource =
      m_tempPath.empty() ? "/proc/self/fd/" + std::to_string(m_nFd) : m_tempPath.string();
  const int nFlags = m_tempPath.empty() ? AT_SYMLINK_FOLLOW : 0;
  for (int nNumber = 0; nNumber <= kMaxNumber; ++nNumber) {
    const std::filesystem::path target = m_folder / numbered(sName, nNumber);
    // A link never replaces what is there: a taken name, or a link planted under it, fails.
    if (::linkat(AT_FDCWD, sSource.c_str(), AT_FDCWD, target.c_str(), nFlags) == 0) {
      if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
      m_bKept = true;
      return target;
    }
    // Only a taken name moves on to the next number; other errors would not go away with another
    // name.
    if (errno != EEXIST) raise(target.string());
  }
  // raise reads errno, so the reason is set again once every number is used up.
  errno = EEXIST;
  raise(sName);
}

}  // namespace velmora::xmpp
