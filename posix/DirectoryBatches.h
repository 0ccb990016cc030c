// A directory's raw entries, read in batches with getdents64. For a big directory the entries
// are handed to a worker thread while the caller goes on with the system calls: the kernel's
// walk of 100,000 entries takes far longer than decoding their names, so the decoding hides
// behind it and the whole read costs about what the kernel's pass costs. The calls stay on
// the caller's thread, whose caches hold what the kernel walked the last time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::posix {

/// From this size on (some thousands of entries) a directory's names are decoded on a worker
/// thread while the system calls go on; below it, starting a thread costs more than it saves.
inline constexpr long kWorkerDirectoryBytes = 256 * 1024;

/// One raw entry of a batch.
struct RawEntry {
  const char* pName;    // NUL-terminated
  unsigned char nType;  // d_type: DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN...
};

class DirectoryBatches {
 public:
  /// Calls visit(RawEntry) for every entry of the open directory dirFd (not taken over), in
  /// order, and batchDone() after each batch's entries; with bWorker the calls run on a worker
  /// thread, one at a time. A failed read raises std::system_error with the errno; an
  /// exception from visit or batchDone is raised as it was.
  template <typename Visit, typename BatchDone>
  static void forEachEntry(int dirFd, bool bWorker, Visit&& visit, BatchDone&& batchDone) {
    DirectoryBatches batches(dirFd, bWorker ? kWorkerBuffers : 1);
    batches.run(bWorker, [&](const char* pBytes, std::size_t nBytes) {
      for (std::size_t nOffset = 0; nOffset < nBytes;) {
        const Record record = recordAt(pBytes + nOffset);
        visit(RawEntry{record.pName, record.nType});
        nOffset += record.nLength;
      }
      batchDone();
    });
  }

 private:
  using VisitBatch = std::function<void(const char* pBytes, std::size_t nBytes)>;
  struct Record {
    const char* pName;
    unsigned char nType;
    std::size_t nLength;
  };
  // Four buffers let the calls stay ahead of the worker.
  static constexpr std::size_t kWorkerBuffers = 4;

  DirectoryBatches(int dirFd, std::size_t nBuffers);
  static Record recordAt(const char* pRecord);
  /// One system call into buffer nBuffer; the bytes read, 0 at the end, -1 with errno set.
  long fill(std::size_t nBuffer);
  void run(bool bWorker, const VisitBatch& visitBatch);
  void runWithWorker(const VisitBatch& visitBatch);
  void workerLoop(const VisitBatch& visitBatch);

  int m_dirFd;
  std::vector<std::unique_ptr<char[]>> m_buffers;

  // Shared with the worker, under m_mutex.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::size_t> m_free;                          // buffers the caller may fill
  std::deque<std::pair<std::size_t, std::size_t>> m_read;  // filled buffers and their sizes
  bool m_bEnded = false;                                   // no more batches will come
  std::exception_ptr m_workerFailure;
};

}  // namespace velmora::posix
