// Work handed between velmora-xmpp's threads: a queue that one thread drains, and a worker
// thread that runs what is posted to it, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::xmpp {

class TaskQueue {
 public:
  void post(std::function<void()> task) {
    const std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_ready.notify_one();
  }
  /// Runs what is queued now, on the calling thread.
  void drain() {
    std::deque<std::function<void()>> tasks;
    {
      const std::lock_guard lock(m_mutex);
      tasks.swap(m_tasks);
    }
    for (auto& task : tasks) task();
  }
  /// Waits for a task and runs it; false once closed and empty.
  bool runNext() {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_ready.wait(lock, [&] { return !m_tasks.empty() || m_bClosed; });
      if (m_tasks.empty()) return false;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
    return true;
  }
  void close() {
    const std::lock_guard lock(m_mutex);
    m_bClosed = true;
    m_ready.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
  bool m_bClosed = false;
};

/// A thread that runs the tasks posted to it; on destruction it finishes them and ends.
class Worker {
 public:
  Worker()
      : m_thread([this] {
          while (m_queue.runNext()) {
          }
        }) {}
  ~Worker() {
    m_queue.close();
    m_thread.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> task) { m_queue.post(std::move(task)); }

 private:
  TaskQueue m_queue;
  std::thread m_thread;
};

}  // namespace velmora::xmpp
