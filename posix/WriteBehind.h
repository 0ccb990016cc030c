// A file's bytes written by a worker thread, a buffer at a time, while the caller fills the
// next buffer: building a listing of 100,000 names and handing its pages to the kernel then
// take about as long as the longer of the two, not both. The worker may also convert each
// buffer before it writes it (a text file's UTF-16 to UTF-8), which takes that work off the
// caller's thread too. The worker starts with the first full buffer, so a short file is
// written by the caller alone.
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

  /// What the bytes of a buffer become before they are written: the converted bytes go to
  /// pOut, which has room for nOutputBytes (what a full buffer can become), and the end of
  /// them is returned. The caller fills each buffer with whole pieces of input, so that each
  /// converts alone.
  struct Conversion {
    char* (*convert)(const char* pBegin, const char* pEnd, char* pOut) = nullptr;
    std::size_t nOutputBytes = 0;
  };

  /// Writes to fd, which stays the caller's; with a conversion, the worker converts each
  /// buffer (and the caller its last one) on the way, so that converting too is off the
  /// caller's thread.
  WriteBehind(int fd, Conversion conversion);
  explicit WriteBehind(int fd) : WriteBehind(fd, Conversion()) {}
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
  /// Converts the buffer (when there is a conversion) and writes it; false with errno set.
  bool writeBuffer(const Buffer& buffer);

  int m_fd;
  Conversion m_conversion;
  // The room for a converted buffer: the worker's, and the caller's for the last buffer once
  // the worker is done.
  std::unique_ptr<char[]> m_pConverted;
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
