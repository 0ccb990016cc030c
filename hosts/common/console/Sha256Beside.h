// A SHA-256 taken on a thread of its own beside a transfer, so that hashing the bytes as they go
// out does not hold back the network thread that sends them: on one core SHA-256 is no faster
// than a loopback copy, and the two in turn on one thread go at about half its speed. The
// sender hands over each buffer once its bytes are sent; the buffer comes back through onHashed
// (on the hashing thread) once they are in the digest, so the memory stays the buffers the
// sender owns, and the digest is of the very bytes sent. A range of a file (the part a resuming
// receiver already has) can be hashed first, read on the hashing thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/console/Sha256.h"

namespace velmora::hosts {

class Sha256Beside {
 public:
  using Buffer = std::vector<char>;
  struct Events {
    std::function<void(Buffer)> onHashed;  // a buffer given back, its bytes in the digest
    std::function<void()> onUnreadable;    // the file range could not be read
  };

  explicit Sha256Beside(Events events) : m_events(std::move(events)) {}
  ~Sha256Beside();
  Sha256Beside(const Sha256Beside&) = delete;
  Sha256Beside& operator=(const Sha256Beside&) = delete;

  /// Hashes bytes nFrom to nTo of the file nFd (which stays open until this is destroyed).
  void addFileRange(int nFd, std::uint64_t nFrom, std::uint64_t nTo);
  /// Hashes the first nUsed bytes of buffer, after everything given before; never waits.
  void add(Buffer buffer, std::size_t nUsed);
  /// Forgets everything given: the digest starts over.
  void restart();
  /// The rest of a file range is left unread (the transfer has failed).
  void abandonRange() { m_bAbandon = true; }
  /// Waits for what was given (at most the caller's buffers, and what is left of a range not
  /// abandoned), then the digest as 64 hex digits; the digest starts over.
  std::string finalHex();

 private:
  struct Piece {
    Buffer buffer;
    std::size_t nUsed = 0;
    int nFd = -1;  // a file range instead of a buffer
    std::uint64_t nFrom = 0;
    std::uint64_t nTo = 0;
  };

  void queue(Piece piece);
  void run();
  /// Hashes a file range; false when it cannot be read.
  bool hashRange(const Piece& piece);
  void waitIdle(std::unique_lock<std::mutex>& lock);

  Events m_events;
  Sha256 m_digest;  // on the hashing thread, or with it idle
  std::atomic<bool> m_bAbandon{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Piece> m_pieces;
  bool m_bBusy = false;
  bool m_bStop = false;
  std::thread m_thread;  // started with the first piece
};

}  // namespace velmora::hosts
