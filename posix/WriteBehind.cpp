#include "posix/WriteBehind.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/WholePairs.h"

namespace velmora::posix {
namespace {

using platform::WholePairs;
constexpr auto isHighSurrogate = WholePairs::isHighSurrogate;
constexpr auto isLowSurrogate = WholePairs::isLowSurrogate;

// Encodes code point c as UTF-8 at p.
void putUtf8(char32_t c, char*& p) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
    return;
  }
  if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
  } else {
    if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (c & 0x3F));
}

// Encodes the unit at sText[i] (with the low half of a surrogate pair) as UTF-8 at p, a lone
// surrogate as U+FFFD, as toUtf8 does. Returns the index after what it encoded.
std::size_t encodeUnit(TextView sText, std::size_t i, char*& p) {
  const char16_t c = sText[i++];
  if (isHighSurrogate(c) && i < sText.size() && isLowSurrogate(sText[i])) {
    putUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (sText[i++] - 0xDC00), p);
  } else {
    putUtf8(isHighSurrogate(c) || isLowSurrogate(c) ? 0xFFFD : c, p);
  }
  return i;
}

}  // namespace

char* encodeUtf8(TextView sText, char* p) {
  // Listings are mostly ASCII: eight ASCII units at a time take a branch-free copy; a block
  // with anything else is encoded unit by unit.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  while (i < sText.size()) {
    if (i + kBlock <= sText.size()) {
      char16_t nAll = 0;
      for (std::size_t k = 0; k < kBlock; ++k) nAll |= sText[i + k];
      if (nAll < 0x80) {
        for (std::size_t k = 0; k < kBlock; ++k) p[k] = static_cast<char>(sText[i + k]);
        p += kBlock;
        i += kBlock;
        continue;
      }
    }
    const std::size_t nStop = std::min(sText.size(), i + kBlock);
    while (i < nStop) i = encodeUnit(sText, i, p);
  }
  return p;
}

bool writeFully(int fd, const char* pBytes, std::size_t nBytes) {
  while (nBytes > 0) {
    const ssize_t n = ::write(fd, pBytes, nBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    pBytes += n;
    nBytes -= static_cast<std::size_t>(n);
  }
  return true;
}

WriteBehind::WriteBehind(int fd) : m_fd(fd) {
  for (Buffer& buffer : m_buffers) buffer.pBytes.reset(new char[kBufferBytes]);  // not zeroed
}

WriteBehind::~WriteBehind() {
  if (!m_worker.joinable()) return;
  {
    const std::lock_guard lock(m_mutex);
    m_bStopping = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

char* WriteBehind::room(std::size_t nBytes) {
  if (m_buffers[m_nCurrent].nUsed + nBytes > kBufferBytes) submit();
  Buffer& buffer = m_buffers[m_nCurrent];
  return buffer.pBytes.get() + buffer.nUsed;
}

void WriteBehind::fill(const char* pEnd) {
  Buffer& buffer = m_buffers[m_nCurrent];
  buffer.nUsed = static_cast<std::size_t>(pEnd - buffer.pBytes.get());
}

void WriteBehind::submit() {
  if (!m_worker.joinable()) m_worker = std::thread([this] { workerLoop(); });
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_pending; });
  if (m_nErrno != 0) throw std::system_error(m_nErrno, std::generic_category());
  m_pending = m_nCurrent;
  m_nCurrent = 1 - m_nCurrent;
  m_buffers[m_nCurrent].nUsed = 0;
  lock.unlock();
  m_changed.notify_all();
}

void WriteBehind::finish() {
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending; });
    if (m_nErrno != 0) throw std::system_error(m_nErrno, std::generic_category());
  }
  const Buffer& last = m_buffers[m_nCurrent];
  if (!writeFully(m_fd, last.pBytes.get(), last.nUsed)) {
    throw std::system_error(errno, std::generic_category());
  }
}

void WriteBehind::workerLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_pending || m_bStopping; });
    if (!m_pending) return;  // stopping with nothing left to write
    const Buffer& buffer = m_buffers[*m_pending];
    lock.unlock();
    const bool bWritten = writeFully(m_fd, buffer.pBytes.get(), buffer.nUsed);
    const int nErrno = bWritten ? 0 : errno;
    lock.lock();
    if (!bWritten) m_nErrno = nErrno;
    m_pending.reset();
    m_changed.notify_all();
  }
}

}  // namespace velmora::posix
