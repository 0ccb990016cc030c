/*
 * Carries a file's bytes for both directions of a Jingle transfer. A received stream is pulled
 * from a ByteSource in pieces; each is counted against the declared size, written to the file,
 * then handed to a second thread that hashes it, and the hash is compared once the last byte is
 * in. A sent file is read block by block into a sink that the caller supplies. Both loops stop on
 * the same cancel flag and pace watch, and give their failure back as text, with nothing meaning
 * success.
 */
#include "hosts/xmpp/jingle/FileStream.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hosts/xmpp/DownloadCheck.h"

namespace velmora::xmpp::jingle {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Bounds how long a quiet source can hold receiveStream, so the cancel flag and the pace are
// looked at even while no bytes come.
constexpr Millis kPollEvery{200};

std::optional<std::string> givenUp(const StreamLimits& limits, hosts::RateWatch& watch,
                                   std::uint64_t nDone) {
  // Cancelling is tested before the pace, so a stopping host is never reported as a slow stream. A
  // null pCancel means the stream cannot be cancelled.
  if (limits.pCancel && *limits.pCancel) return "cancelled: the host is quitting";
  if (watch.tooSlow(hosts::RateWatch::Clock::now(), nDone)) return watch.reason();
  return std::nullopt;
}

// The pace of one stream, watched from its start.
hosts::RateWatch paceFromNow(const StreamLimits& limits) {
  hosts::RateWatch watch(limits.pace.nMinBytesPerSecond, limits.pace.window);
  // The answer is dropped on purpose: the call only gives the watch its first reading, zero bytes
  // at this moment.
  watch.tooSlow(hosts::RateWatch::Clock::now(), 0);
  return watch;
}

// SHA-256 on a thread of its own beside the stream, so that hashing does not slow receiving:
// the bytes wait on a short queue (a few batches of 512 KiB; the stream waits when it is
// full).
class HashBeside {
 public:
  HashBeside() : m_thread([this] { run(); }) {}
  // Also runs when receiveStream returns early. Batches already queued are still hashed before the
  // join returns; a part-filled m_batch is simply dropped.
  ~HashBeside() { finish(); }
  HashBeside(const HashBeside&) = delete;
  HashBeside& operator=(const HashBeside&) = delete;

  void add(std::string sPiece) {
    // Pieces go over in batches, so that the two threads wake each other seldom.
    m_nBatchBytes += sPiece.size();
    m_batch.push_back(std::move(sPiece));
    if (m_nBatchBytes >= kBatch) handOver();
  }
  /// The hash of every piece added.
  std::string base64() {
    // The last batch is usually short of kBatch and must go over before finish(), or its bytes
    // would be left out of the hash. After the join only this thread touches m_hash. No piece may
    // be added afterwards, since nothing empties the queue any more.
    if (!m_batch.empty()) handOver();
    finish();
    return toBase64(m_hash.finalBytes());
  }

 private:
  using Batch = std::vector<std::string>;
  // Four batches of about 512 KiB keep some 2 MiB queued, besides the batch being filled and the
  // one being hashed.
  static constexpr std::size_t kQueued = 4;
  static constexpr std::size_t kBatch = 512 * 1024;

  void handOver() {
    Batch batch;
    batch.swap(m_batch);
    m_nBatchBytes = 0;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_batches.size() < kQueued; });
    m_batches.push_back(std::move(batch));
    m_changed.notify_all();
  }

  void run() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_batches.empty() || m_bDone; });
        // Reached with an empty queue only when m_bDone is set. Testing the queue and not the flag
        // lets batches queued before finish() still be hashed.
        if (m_batches.empty()) return;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
      }
      // Hashed outside the lock, so the stream's thread can queue the next batch meanwhile.
      for (const std::string& sPiece : batch) m_hash.update(sPiece.data(), sPiece.size());
    }
  }
  void finish() {
    {
      // The flag is set under the lock; otherwise run() could test it, miss the notification and
      // wait for ever.
      const std::lock_guard lock(m_mutex);
      m_bDone = true;
      m_changed.notify_all();
    }
    // base64() and the destructor both come here; the second call finds the thread already joined.
    if (m_thread.joinable()) m_thread.join();
  }

  Batch m_batch;  // on the stream's thread only
  std::size_t m_nBatchBytes = 0;
  hosts::Sha256 m_hash;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Batch> m_batches;
  bool m_bDone = false;
  // Declared last because the thread starts in the constructor and uses the members above, which
  // must exist by then.
  std::thread m_thread;
};

struct FdClose {
  int nFd;
  ~FdClose() {
    if (nFd >= 0) ::close(nFd);
  }
};

}  // namespace

std::string toBase64(const char* pData, std::size_t nSize) {
  // Every started group of 3 bytes becomes 4 characters: 5 bytes give 4 * (7 / 3) = 8. The zero
  // byte EVP_EncodeBlock adds lands on the string's own terminator.
  std::string sText(4 * ((nSize + 2) / 3), '\0');
  const int nLength =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sText.data()),
                      reinterpret_cast<const unsigned char*>(pData), static_cast<int>(nSize));
  sText.resize(static_cast<std::size_t>(nLength));
  return sText;
}

std::optional<std::string> fromBase64(const std::string& sText) {
  std::string sClean;
  for (const char c : sText) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') sClean += c;
  }
  // Whitespace is gone by now, so whole base64 comes in fours. "aGk=" gets a 3-byte buffer,
  // decodes to 3 bytes and loses one for its padding, leaving "hi".
  if (sClean.size() % 4 != 0) return std::nullopt;
  std::string sBytes(sClean.size() / 4 * 3, '\0');
  const int nLength = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sBytes.data()),
                                      reinterpret_cast<const unsigned char*>(sClean.data()),
                                      static_cast<int>(sClean.size()));
  if (nLength < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t nPadding = 0;
  if (!sClean.empty() && sClean.back() == '=') ++nPadding;
  if (sClean.size() > 1 && sClean[sClean.size() - 2] == '=') ++nPadding;
  sBytes.resize(static_cast<std::size_t>(nLength) - nPadding);
  return sBytes;
}

std::string sha256OfFile(const std::filesystem::path& path, const std::atomic<bool>& bCancel) {
  FdClose file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.nFd < 0) throw std::runtime_error("cannot read " + path.filename().string());
  hosts::Sha256 hash;
  std::vector<char> buffer(kReadSize);
  for (;;) {
    // Looked at before each block of 64 KiB, so hashing a large file can be interrupted.
    if (bCancel) throw std::runtime_error("cancelled: the host is quitting");
    const ssize_t nRead = ::read(file.nFd, buffer.data(), buffer.size());
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) throw std::runtime_error("cannot read " + path.filename().string());
    if (nRead == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(nRead));
  }
  return toBase64(hash.finalBytes());
}

ByteSource::Piece SocketSource::read(Millis wait) {
  pollfd entry{m_nFd, POLLIN, 0};
  const int nReady = ::poll(&entry, 1, static_cast<int>(wait.count()));
  if (nReady == 0 || (nReady < 0 && errno == EINTR)) return {Piece::Kind::Nothing, {}};
  std::string sData(kReadSize, '\0');
  const ssize_t nRead = ::recv(m_nFd, sData.data(), sData.size(), 0);
  // Readiness from poll is no promise that recv has bytes, so these count as a quiet interval and
  // the caller tries again.
  if (nRead < 0 && (errno == EAGAIN || errno == EINTR)) return {Piece::Kind::Nothing, {}};
  if (nRead < 0) return {Piece::Kind::Broken, "the connection broke"};
  if (nRead == 0) return {Piece::Kind::End, {}};
  sData.resize(static_cast<std::size_t>(nRead));
  return {Piece::Kind::Data, std::move(sData)};
}

std::optional<std::string> receiveStream(ByteSource& source, hosts::ReceivedFile& file,
                                         const DeclaredFile& declared, const StreamLimits& limits,
                                         const hosts::ProgressReport& progress) {
  using Kind = ByteSource::Piece::Kind;
  hosts::RateWatch watch = paceFromNow(limits);
  HashBeside hash;
  std::uint64_t nDone = 0;
  while (nDone < declared.nSize) {
    if (auto problem = givenUp(limits, watch, nDone)) return problem;
    ByteSource::Piece piece = source.read(kPollEvery);
    if (piece.kind == Kind::Nothing) continue;
    if (piece.kind == Kind::Broken) return piece.sData;
    if (piece.kind == Kind::End) return cutShort(nDone, declared.nSize);
    // Compared with what remains, before writing, so no byte past the declared size reaches the
    // file: with 90 of 100 bytes done, a piece of 16 is refused.
    if (piece.sData.size() > declared.nSize - nDone) {
      return "the stream sent more than the " + std::to_string(declared.nSize) + " bytes offered";
    }
    if (!file.write(piece.sData.data(), piece.sData.size())) {
      return std::string("cannot write the file (disk full?)");
    }
    nDone += piece.sData.size();
    // Comes last of the uses of the piece, because the move takes its bytes away from the write
    // and the count.
    hash.add(std::move(piece.sData));
    if (progress) progress(nDone, declared.nSize);
  }
  // Whatever is already waiting behind the declared end is more than was offered.
  const ByteSource::Piece after = source.read(Millis(0));
  if (after.kind == Kind::Data && !after.sData.empty()) {
    return "the stream sent more than the " + std::to_string(declared.nSize) + " bytes offered";
  }
  // Compares base64 text, so the declared hash must be in the padded form toBase64 gives. An empty
  // file skips the loop but still has its hash checked.
  if (hash.base64() != declared.sSha256) return std::string("the SHA-256 is not the one offered");
  return std::nullopt;
}

std::optional<std::string> sendStream(const std::filesystem::path& path, std::uint64_t nSize,
                                      std::size_t nBlock, const BlockSink& sink,
                                      const StreamLimits& limits,
                                      const hosts::ProgressReport& progress) {
  FdClose file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.nFd < 0) return "cannot read " + path.filename().string();
  hosts::RateWatch watch = paceFromNow(limits);
  std::vector<char> buffer(nBlock);
  std::uint64_t nDone = 0;
  while (nDone < nSize) {
    if (auto problem = givenUp(limits, watch, nDone)) return problem;
    const std::size_t nWant =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), nSize - nDone));
    const ssize_t nRead = ::read(file.nFd, buffer.data(), nWant);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) return std::string("the file changed while it was being sent");
    if (auto problem = sink(buffer.data(), static_cast<std::size_t>(nRead))) return problem;
    nDone += static_cast<std::size_t>(nRead);
    if (progress) progress(nDone, nSize);
  }
  return std::nullopt;
}

}  // namespace velmora::xmpp::jingle
