// Transfers side by side: one thread for each transfer that may run at once, so that a slow
// upload or download never waits on another, nor makes another wait. A transfer beyond the
// limit is refused at once instead of queued, so nothing waits without bound.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/xmpp/TaskQueue.h"

namespace velmora::xmpp {

class TransferPool {
 public:
  explicit TransferPool(std::size_t nMaxRunning);
  /// Tells the running transfers to give up (stopping() turns true) and waits for them.
  ~TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  /// What a transfer that raised is reported with: the exception's text, on the pool's thread.
  using Failed = std::function<void(const std::string& sWhat)>;

  /// Starts the transfer on a free thread; false, and nothing started, when the limit of
  /// transfers already runs. A transfer that raises ends there: failed hears of it and the
  /// pool goes on (an exception must never end the thread, and with it the process).
  bool tryStart(std::function<void()> transfer, Failed failed = {});
  /// Whether a transfer started now would be refused.
  bool full();
  std::size_t limit() const { return m_nMaxRunning; }
  /// True once the pool is going away: a transfer still running ends as soon as it sees it.
  const std::atomic<bool>& stopping() const { return m_bStopping; }

 private:
  const std::size_t m_nMaxRunning;
  std::mutex m_mutex;
  std::size_t m_nRunning = 0;  // started and not yet ended
  std::atomic<bool> m_bStopping{false};
  TaskQueue m_queue;
  std::vector<std::thread> m_threads;
};

}  // namespace velmora::xmpp
