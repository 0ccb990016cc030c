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

namespace {

void runReporting(const std::function<void()>& transfer, const TransferPool::Failed& failed) {
  std::string sWhat;
  try {
    transfer();
    return;
  } catch (const std::exception& error) {
    sWhat = error.what();
  } catch (...) {
    sWhat = "an unknown error";
  }
  if (!failed) return;
  try {
    failed(sWhat);
  } catch (...) {  // a report that fails too is dropped: the pool's thread must live on
  }
}

}  // namespace

bool TransferPool::tryStart(std::function<void()> transfer, Failed failed) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_nRunning >= m_nMaxRunning) return false;
    ++m_nRunning;
  }
  m_queue.post([this, transfer = std::move(transfer), failed = std::move(failed)] {
    runReporting(transfer, failed);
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
