/*
 * Feeds buffers and file ranges through one queue to a worker thread, which hashes them in the
 * order given. m_mutex guards the queue and the busy and stop flags, but not the hashing: the
 * worker uses m_digest unlocked while m_bBusy is set, and callers use it only after waitIdle.
 */
#include "hosts/common/console/Sha256Beside.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmora::hosts {
namespace {

constexpr std::size_t kRangeReadSize = 256 * 1024;

}  // namespace

Sha256Beside::~Sha256Beside() {
  {
    const std::lock_guard lock(m_mutex);
    m_bStop = true;
    // The stop flag is read only between pieces; this one ends a long range between two reads.
    m_bAbandon = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void Sha256Beside::addFileRange(int nFd, std::uint64_t nFrom, std::uint64_t nTo) {
  if (nFrom < nTo) queue(Piece{{}, 0, nFd, nFrom, nTo});
}

void Sha256Beside::add(Buffer buffer, std::size_t nUsed) {
  queue(Piece{std::move(buffer), nUsed});
}

void Sha256Beside::queue(Piece piece) {
  {
    const std::lock_guard lock(m_mutex);
    m_pieces.push_back(std::move(piece));
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  }
  m_changed.notify_all();
}

void Sha256Beside::restart() {
  std::unique_lock lock(m_mutex);
  m_bAbandon = true;
  waitIdle(lock);
  // Cleared only once the worker is idle, or a range in progress would read on.
  m_bAbandon = false;
  m_digest.finalHex();
}

std::string Sha256Beside::finalHex() {
  std::unique_lock lock(m_mutex);
  waitIdle(lock);
  return m_digest.finalHex();
}

void Sha256Beside::waitIdle(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [&] { return m_pieces.empty() && !m_bBusy; });
}

void Sha256Beside::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_bStop || !m_pieces.empty(); });
    if (m_bStop) return;
    Piece piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    // Set before unlocking, so that waitIdle does not take the emptied queue for finished work.
    m_bBusy = true;
    lock.unlock();
    if (piece.nFd < 0) {
      m_digest.update(piece.buffer.data(), piece.nUsed);
      // Called without the mutex, so the receiver may call add from here.
      m_events.onHashed(std::move(piece.buffer));
    } else if (!hashRange(piece) && !m_bAbandon) {
      m_events.onUnreadable();
    }
    lock.lock();
    m_bBusy = false;
    m_changed.notify_all();
  }
}

bool Sha256Beside::hashRange(const Piece& piece) {
  Buffer buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(kRangeReadSize, piece.nTo - piece.nFrom)));
  for (std::uint64_t nAt = piece.nFrom; nAt < piece.nTo && !m_bAbandon;) {
    const std::size_t nWant =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece.nTo - nAt));
    const ssize_t nRead = ::pread(piece.nFd, buffer.data(), nWant, static_cast<off_t>(nAt));
    if (nRead < 0 && errno == EINTR) continue;
    // A result of 0 means the file ends before nTo, which counts as unreadable.
    if (nRead <= 0) return false;
    m_digest.update(buffer.data(), static_cast<std::size_t>(nRead));
    nAt += static_cast<std::uint64_t>(nRead);
  }
  return true;
}

}  // namespace velmora::hosts
