// A directory's raw entries, read in batches with getdents64. For a big directory a worker
// thread makes the system calls while the caller works through the batches read so far: the
// kernel's walk of 100,000 entries takes far longer than decoding their names, so the caller's
// work hides behind it and the whole read costs about what the kernel's pass costs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::posix {

/// One raw entry of a batch.
struct RawEntry {
  const char* pName;    // NUL-terminated
  unsigned char nType;  // d_type: DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN...
};

class DirectoryBatches {
 public:
  /// Reads the open directory dirFd (not taken over). With bWorker a thread reads ahead.
  DirectoryBatches(int dirFd, bool bWorker);
  ~DirectoryBatches();
  DirectoryBatches(const DirectoryBatches&) = delete;
  DirectoryBatches& operator=(const DirectoryBatches&) = delete;

  /// Calls visit(RawEntry) for every entry of the next batch; false once the directory is
  /// read to its end. A failed read raises std::system_error with the errno.
  template <typename Visit>
  bool visitNext(Visit&& visit) {
    const Batch batch = next();
    if (batch.nBytes == 0) return false;
    for (std::size_t nOffset = 0; nOffset < batch.nBytes;) {
      const Record record = recordAt(batch.pBytes + nOffset);
      visit(RawEntry{record.pName, record.nType});
      nOffset += record.nLength;
    }
    return true;
  }

 private:
  struct Batch {
    const char* pBytes = nullptr;
    std::size_t nBytes = 0;
  };
  struct Record {
    const char* pName;
    unsigned char nType;
    std::size_t nLength;
  };
  static Record recordAt(const char* pRecord);
  /// Hands back the batch taken last and takes the next one, waiting for the worker.
  Batch next();
  /// One system call into buffer nBuffer; the bytes read, 0 at the end, -1 with errno set.
  long fill(std::size_t nBuffer);
  void workerLoop();

  int m_dirFd;
  std::vector<std::unique_ptr<char[]>> m_buffers;

  // Shared with the worker, under m_mutex.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::size_t> m_free;                          // buffers the worker may fill
  std::deque<std::pair<std::size_t, std::size_t>> m_read;  // filled buffers and their sizes
  bool m_bEnded = false;
  int m_nErrno = 0;
  bool m_bStopping = false;

  std::optional<std::size_t> m_taken;  // the buffer the caller is working through
  std::thread m_worker;
};

}  // namespace velmora::posix
