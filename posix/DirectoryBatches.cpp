#include "posix/DirectoryBatches.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace velmora::posix {
namespace {

// Big enough that a system call returns a thousand entries or more; four of them let the
// worker stay ahead of the caller. Fresh pages cost a fault each, so they are kept few.
constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::size_t kWorkerBuffers = 4;

}  // namespace

DirectoryBatches::DirectoryBatches(int dirFd, bool bWorker) : m_dirFd(dirFd) {
  const std::size_t nBuffers = bWorker ? kWorkerBuffers : 1;
  for (std::size_t i = 0; i < nBuffers; ++i) {
    m_buffers.push_back(std::unique_ptr<char[]>(new char[kBufferBytes]));  // not zeroed
    m_free.push_back(i);
  }
  if (bWorker) m_worker = std::thread([this] { workerLoop(); });
}

DirectoryBatches::~DirectoryBatches() {
  if (!m_worker.joinable()) return;
  {
    const std::lock_guard lock(m_mutex);
    m_bStopping = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

DirectoryBatches::Record DirectoryBatches::recordAt(const char* pRecord) {
  const auto* entry = reinterpret_cast<const dirent64*>(pRecord);
  return {entry->d_name, entry->d_type, entry->d_reclen};
}

long DirectoryBatches::fill(std::size_t nBuffer) {
  for (;;) {
    const ssize_t n = ::getdents64(m_dirFd, m_buffers[nBuffer].get(), kBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

DirectoryBatches::Batch DirectoryBatches::next() {
  if (!m_worker.joinable()) {  // read on the caller's thread, one batch at a time
    const long n = fill(0);
    if (n < 0) throw std::system_error(errno, std::generic_category());
    return {m_buffers[0].get(), static_cast<std::size_t>(n)};
  }
  std::unique_lock lock(m_mutex);
  if (m_taken) {
    m_free.push_back(*m_taken);
    m_taken.reset();
    m_changed.notify_all();
  }
  m_changed.wait(lock, [this] { return !m_read.empty() || m_bEnded; });
  if (m_read.empty()) {
    if (m_nErrno != 0) throw std::system_error(m_nErrno, std::generic_category());
    return {};
  }
  const auto [nBuffer, nBytes] = m_read.front();
  m_read.pop_front();
  m_taken = nBuffer;
  return {m_buffers[nBuffer].get(), nBytes};
}

void DirectoryBatches::workerLoop() {
  for (;;) {
    std::size_t nBuffer = 0;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_free.empty() || m_bStopping; });
      if (m_bStopping) return;
      nBuffer = m_free.front();
      m_free.pop_front();
    }
    const long n = fill(nBuffer);
    const int nErrno = n < 0 ? errno : 0;
    {
      const std::lock_guard lock(m_mutex);
      if (n > 0) {
        m_read.emplace_back(nBuffer, static_cast<std::size_t>(n));
      } else {
        m_bEnded = true;
        m_nErrno = nErrno;
      }
    }
    m_changed.notify_all();
    if (n <= 0) return;
  }
}

}  // namespace velmora::posix
