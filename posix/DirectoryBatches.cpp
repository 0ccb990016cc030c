/*
 * Reads a directory with getdents64 into reusable buffers and hands each filled one to a visitor.
 * Without a worker, one buffer is filled and visited in turn. With one, buffer indexes circulate:
 * the caller takes from m_free, fills and queues in m_read, and the worker visits in that order
 * and gives the index back. One mutex and one condition variable guard both queues, the end flag
 * and the worker's exception.
 */
#include "posix/DirectoryBatches.h"

#include <dirent.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace velmora::posix {
namespace {

// Big enough that a system call returns a thousand entries or more; fresh pages cost a fault
// each, so the buffers are kept few and small.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

DirectoryBatches::DirectoryBatches(int dirFd, std::size_t nBuffers) : m_dirFd(dirFd) {
  for (std::size_t i = 0; i < nBuffers; ++i) {
    m_buffers.push_back(std::unique_ptr<char[]>(new char[kBufferBytes]));  // not zeroed
    m_free.push_back(i);
  }
}

// The name points into the buffer, so it holds only until that buffer is filled again.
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

void DirectoryBatches::run(bool bWorker, const VisitBatch& visitBatch) {
  if (bWorker) return runWithWorker(visitBatch);
  for (;;) {
    const long n = fill(0);
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) return;
    visitBatch(m_buffers[0].get(), static_cast<std::size_t>(n));
  }
}

void DirectoryBatches::runWithWorker(const VisitBatch& visitBatch) {
  std::thread worker([&] { workerLoop(visitBatch); });
  int nErrno = 0;
  for (;;) {
    std::size_t nBuffer = 0;
    {
      std::unique_lock lock(m_mutex);
      // Waits while all buffers are filled or being visited; a worker failure also wakes it, as no
      // buffer would come back then.
      m_changed.wait(lock, [this] { return !m_free.empty() || m_workerFailure; });
      if (m_workerFailure) break;
      nBuffer = m_free.front();
      m_free.pop_front();
    }
    const long n = fill(nBuffer);
    if (n <= 0) {
      // errno is saved at once because the locking and joining below may change it.
      nErrno = n < 0 ? errno : 0;
      break;
    }
    {
      const std::lock_guard lock(m_mutex);
      m_read.emplace_back(nBuffer, static_cast<std::size_t>(n));
    }
    m_changed.notify_all();
  }
  {
    const std::lock_guard lock(m_mutex);
    m_bEnded = true;
  }
  m_changed.notify_all();
  // The join comes before either throw, since destroying a joinable thread ends the process.
  // Batches read before a failed call are still visited, and a visitor's exception takes
  // precedence over the read error.
  worker.join();
  if (m_workerFailure) std::rethrow_exception(m_workerFailure);
  if (nErrno != 0) throw std::system_error(nErrno, std::generic_category());
}

void DirectoryBatches::workerLoop(const VisitBatch& visitBatch) {
  for (;;) {
    std::pair<std::size_t, std::size_t> batch;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_read.empty() || m_bEnded; });
      if (m_read.empty()) return;  // ended, and every batch visited
      batch = m_read.front();
      m_read.pop_front();
    }
    try {
      visitBatch(m_buffers[batch.first].get(), batch.second);
    } catch (...) {
      // An exception leaving the thread function would call std::terminate, so it is carried to
      // the caller instead.
      const std::lock_guard lock(m_mutex);
      m_workerFailure = std::current_exception();
      m_changed.notify_all();
      return;
    }
    {
      const std::lock_guard lock(m_mutex);
      m_free.push_back(batch.first);
    }
    m_changed.notify_all();
  }
}

}  // namespace velmora::posix
