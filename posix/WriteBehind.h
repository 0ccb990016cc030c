// Text written to a file as UTF-8 by a worker thread, a buffer at a time, while the caller
// fills the next buffer: building a listing of 100,000 names, encoding it and handing its
// pages to the kernel then take about as long as the longest of them, not all together. The
// worker starts with the first full buffer, so a short file is written by the caller alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Text.h"

namespace velmora::posix {

class WriteBehind {
 public:
  /// Writes to fd, which stays the caller's.
  explicit WriteBehind(int fd) : m_fd(fd) {}
  /// Waits for the worker to finish the buffer it was handed.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  /// The buffer the caller fills, with text whose surrogate pairs are whole.
  Text& buffer() { return m_buffers[m_nCurrent]; }
  /// Hands the caller's buffer to the worker and gives the caller the other one, empty, once
  /// the worker has written it. Raises std::system_error for an earlier write that failed.
  void submit();
  /// Writes the caller's buffer after everything handed over; raises std::system_error for a
  /// write that failed.
  void finish();

 private:
  void workerLoop();
  /// Encodes sText and writes it; false with errno set when the write fails.
  static bool encodeAndWrite(int fd, const Text& sText, std::string& sBytes);

  int m_fd;
  Text m_buffers[2];
  std::string m_sCallerBytes;  // the encoded text the caller writes itself
  std::string m_sWorkerBytes;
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

/// Encodes sText as UTF-8 at p, which has room for three bytes per unit, a lone surrogate as
/// U+FFFD (as toUtf8 does); returns the end of what it wrote.
char* encodeUtf8(TextView sText, char* p);

}  // namespace velmora::posix
