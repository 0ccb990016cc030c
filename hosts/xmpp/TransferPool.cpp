#include "hosts/xmpp/TransferPool.h"

namespace velmora::xmpp {

TransferPool::TransferPool(std::size_t nMaxRunning) : m_nMaxRunning(nMaxRunning) {
  // As many threads as transfers may run: an admitted transfer always finds one free.
  for (std::size_t i = 0; i < m_nMaxRunning; ++i) {
    m_threads.emplace_back([this] {
      while (m_queue.runNext()) {
      }
    });
  }
}

TransferPool::~TransferPool() {
  m_bStopping = true;
  m_queue.close();
  for (std::thread& thread : m_threads) thread.join();
}

bool TransferPool::tryStart(std::function<void()> transfer) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_nRunning >= m_nMaxRunning) return false;
    ++m_nRunning;
  }
  m_queue.post([this, transfer = std::move(transfer)] {
    transfer();
    const std::lock_guard lock(m_mutex);
    --m_nRunning;
  });
  return true;
}

bool TransferPool::full() {
  const std::lock_guard lock(m_mutex);
  return m_nRunning >= m_nMaxRunning;
}

}  // namespace velmora::xmpp
