// A file's bytes written by a worker thread, a buffer at a time, while the caller fills the
// next buffer: building and encoding a listing of 100,000 names and handing its pages to the
// kernel then take about as long as the longer of the two, not both. The worker starts with
// the first full buffer, so a short file is written by the caller alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::posix {

class WriteBehind {
 public:
  /// The most bytes a buffer holds: the kernel fills a file's pages faster from large writes
  /// than from many small ones, and fresh pages for bigger buffers cost more than they save.
  static constexpr std::size_t kBufferBytes = std::size_t{256} << 10;

  /// Writes to fd, which stays the caller's.
  explicit WriteBehind(int fd);
  /// Waits for the worker to finish the buffer it was handed.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  /// Room for nBytes (at most kBufferBytes) at the end of the caller's buffer; a buffer with
  /// less room left goes to the worker first. Raises std::system_error for an earlier write
  /// that failed.
  char* room(std::size_t nBytes);
  /// Marks the bytes up to pEnd, within the room last given, as filled.
  void fill(const char* pEnd);
  /// Writes the caller's buffer after everything handed over; raises std::system_error for a
  /// write that failed.
  void finish();

 private:
  struct Buffer {
    std::unique_ptr<char[]> pBytes;
    std::size_t nUsed = 0;
  };
  /// Hands the caller's buffer to the worker and gives the caller the other one once the
  /// worker has written it.
  void submit();
  void workerLoop();

  int m_fd;
  Buffer m_buffers[2];
  std::size_t m_nCurrent = 0;

  // Shared with the worker, under m_mutex.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<std::size_t> m_pending;  // the buffer the worker is to write
  int m_nErrno = 0;
  bool m_bStopping = false;

  std::thread m_worker;
};

/// Writes all of nBytes at pBytes to fd; false with errno set when a write fails.
bool writeFully(int fd, const char* pBytes, std::size_t nBytes);

}  // namespace velmora::posix
