/*
 * Two buffers alternate between the caller and one worker thread: the caller fills one through
 * room() and fill() while the worker converts and writes the other. m_pending, guarded by m_mutex,
 * names the buffer handed over, and its reset gives that buffer back. A failed write on the worker
 * is kept in m_nErrno and raised on the caller's thread by the next submit() or finish().
 */
#include "posix/WriteBehind.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::posix {

bool writeFully(int fd, const char* pBytes, std::size_t nBytes) {
  while (nBytes > 0) {
    const ssize_t n = ::write(fd, pBytes, nBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    pBytes += n;
    nBytes -= static_cast<std::size_t>(n);
  }
  return true;
}

WriteBehind::WriteBehind(int fd, Conversion conversion) : m_fd(fd), m_conversion(conversion) {
  for (Buffer& buffer : m_buffers) buffer.pBytes.reset(new char[kBufferBytes]);  // not zeroed
  // Here rather than on the worker, where a failure to get it could not be raised to anyone.
  if (m_conversion.convert) m_pConverted.reset(new char[m_conversion.nOutputBytes]);
}

bool WriteBehind::writeBuffer(const Buffer& buffer) {
  if (!m_conversion.convert) return writeFully(m_fd, buffer.pBytes.get(), buffer.nUsed);
  const char* const pEnd = m_conversion.convert(
      buffer.pBytes.get(), buffer.pBytes.get() + buffer.nUsed, m_pConverted.get());
  return writeFully(m_fd, m_pConverted.get(), static_cast<std::size_t>(pEnd - m_pConverted.get()));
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
  // With 262,000 of the 262,144 bytes used, a request for 200 hands the buffer over and starts the
  // other at 0.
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
  // The worker is idle by now, so m_pConverted is free and these bytes land after its own.
  if (!writeBuffer(m_buffers[m_nCurrent])) {
    throw std::system_error(errno, std::generic_category());
  }
}

void WriteBehind::workerLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_pending || m_bStopping; });
    // A pending buffer outranks m_bStopping, so one handed over just before destruction is still
    // written.
    if (!m_pending) return;  // stopping with nothing left to write
    const Buffer& buffer = m_buffers[*m_pending];
    lock.unlock();
    const bool bWritten = writeBuffer(buffer);
    // Saved before locking again, which may change errno.
    const int nErrno = bWritten ? 0 : errno;
    lock.lock();
    if (!bWritten) m_nErrno = nErrno;
    m_pending.reset();
    m_changed.notify_all();
  }
}

}  // namespace velmora::posix
