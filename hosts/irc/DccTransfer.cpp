#include "hosts/irc/DccTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "hosts/common/console/Sha256.h"

namespace velmora::irc {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// A send's buffers: while one is written the others wait to be hashed on the digest's thread.
// Pieces of 256 KiB take a quarter of the system calls and hand-overs of 64 KiB ones.
constexpr std::size_t kSendBuffers = 4;
constexpr std::size_t kSendChunkSize = 256 * 1024;
// Acknowledgements read at once (4 bytes each; a receiver sends one for each read of its own).
constexpr std::size_t kAcknowledgementsRead = 4096;
// How often the pace is sampled, and how long a complete receive waits for the sender to close
// (every common client closes once its last byte is acknowledged).
constexpr std::chrono::seconds kPaceSample{1};
constexpr std::chrono::seconds kSenderCloseWait{2};

void putBigEndian32(unsigned char* pOut, std::uint64_t nValue) {
  pOut[0] = static_cast<unsigned char>(nValue >> 24);
  pOut[1] = static_cast<unsigned char>(nValue >> 16);
  pOut[2] = static_cast<unsigned char>(nValue >> 8);
  pOut[3] = static_cast<unsigned char>(nValue);
}

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

std::optional<std::uint64_t> acknowledgedCount(std::uint64_t nPrevious, std::uint32_t nAck,
                                               std::uint64_t nSent) {
  const std::uint32_t nAhead = nAck - static_cast<std::uint32_t>(nPrevious);  // modulo 2^32
  const std::uint64_t nCount = nPrevious + nAhead;
  if (nCount > nSent) return std::nullopt;
  return nCount;
}

std::optional<asio::ip::tcp::acceptor> openAcceptor(asio::io_context& io,
                                                    const asio::ip::address& address,
                                                    std::uint16_t nFirstPort,
                                                    std::uint16_t nLastPort) {
  if (nLastPort < nFirstPort) nLastPort = nFirstPort;
  for (std::uint32_t nPort = nFirstPort; nPort <= nLastPort; ++nPort) {
    asio::ip::tcp::acceptor acceptor(io);
    const asio::ip::tcp::endpoint endpoint(address, static_cast<std::uint16_t>(nPort));
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(1, error);
    if (!error) return acceptor;
  }
  return std::nullopt;
}

DccTransfer::DccTransfer(asio::io_context& io, TransferTimeouts timeouts)
    : m_socket(io),
      m_timeouts(timeouts),
      m_timer(io),
      m_paceTimer(io),
      m_pace(timeouts.nMinBytesPerSecond, timeouts.stall) {}

void DccTransfer::acceptOn(asio::ip::tcp::acceptor acceptor) {
  m_acceptor.emplace(std::move(acceptor));
  armTimer(m_timeouts.offer,
           "nobody accepted the offer within " + std::to_string(m_timeouts.offer.count()) + " s");
  m_acceptor->async_accept(m_socket, [self = shared_from_this()](std::error_code error) {
    if (self->m_bFinished) return;
    std::error_code ignored;
    self->m_acceptor->close(ignored);  // one connection per offer: nobody else gets in
    if (error) return self->finish(false, error.message());
    self->connected();
  });
}

void DccTransfer::connectTo(const asio::ip::tcp::endpoint& endpoint) {
  armTimer(m_timeouts.stall, "cannot connect to " + endpoint.address().to_string());
  m_socket.async_connect(endpoint, [self = shared_from_this()](std::error_code error) {
    if (self->m_bFinished) return;
    if (error) return self->finish(false, "cannot connect: " + error.message());
    self->connected();
  });
}

void DccTransfer::connected() {
  m_bStarted = true;
  m_timer.cancel();
  m_bWatching = true;
  m_pace.tooSlow(std::chrono::steady_clock::now(), m_nDone);
  watchPace();
  onConnected();
}

void DccTransfer::watchPace() {
  m_paceTimer.expires_after(kPaceSample);
  m_paceTimer.async_wait([self = shared_from_this()](std::error_code error) {
    if (error || self->m_bFinished || !self->m_bWatching) return;
    if (self->m_pace.tooSlow(std::chrono::steady_clock::now(), self->m_nDone)) {
      return self->finish(false, self->m_pace.reason());
    }
    self->watchPace();
  });
}

void DccTransfer::stopWatching() {
  m_bWatching = false;
  m_paceTimer.cancel();
}

void DccTransfer::armTimer(std::chrono::milliseconds limit, const std::string& sReason) {
  armTimer(limit, [this, sReason] { finish(false, sReason); });
}

void DccTransfer::armTimer(std::chrono::milliseconds limit, std::function<void()> onExpired) {
  m_timer.expires_after(limit);
  m_timer.async_wait(
      [self = shared_from_this(), onExpired = std::move(onExpired)](std::error_code error) {
        if (!error && !self->m_bFinished) onExpired();
      });
}

void DccTransfer::progress(std::uint64_t nDone) {
  m_nDone = nDone;
  if (m_events.onProgress) m_events.onProgress(nDone);
}

void DccTransfer::finish(bool bSucceeded, const std::string& sMessage) {
  if (m_bFinished) return;
  m_bFinished = true;
  std::error_code ignored;
  m_timer.cancel();
  m_paceTimer.cancel();
  if (m_acceptor) m_acceptor->close(ignored);
  m_socket.close(ignored);
  if (!bSucceeded) onFailed();
  onEnded();
  if (m_events.onFinished) m_events.onFinished(bSucceeded, sMessage);
}

std::shared_ptr<DccSend> DccSend::open(asio::io_context& io, const std::string& sPath,
                                       TransferTimeouts timeouts) {
  const int nFd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (nFd < 0) throw std::system_error(errno, std::generic_category(), sPath);
  struct stat info {};
  const bool bStated = ::fstat(nFd, &info) == 0;
  if (!bStated || !S_ISREG(info.st_mode)) {
    const int nError = bStated ? EISDIR : errno;
    ::close(nFd);
    throw std::system_error(nError, std::generic_category(), sPath);
  }
  std::shared_ptr<DccSend> send(
      new DccSend(io, nFd, static_cast<std::uint64_t>(info.st_size), timeouts));
  send->m_digest = std::make_unique<hosts::Sha256Beside>(send->digestEvents());
  return send;
}

DccSend::FileHandle::~FileHandle() {
  ::close(nFd);
}

DccSend::DccSend(asio::io_context& io, int nFd, std::uint64_t nSize, TransferTimeouts timeouts)
    : DccTransfer(io, timeouts), m_file{nFd}, m_nSize(nSize), m_acks(kAcknowledgementsRead) {
  m_freeBuffers.reserve(kSendBuffers);
}

// The digest's thread is stopped (and the file closed after it) before the rest goes.
DccSend::~DccSend() {
  m_digest.reset();
}

hosts::Sha256Beside::Events DccSend::digestEvents() {
  const std::weak_ptr<DccSend> weak = self<DccSend>();
  const asio::any_io_executor io = m_socket.get_executor();
  return {[weak, io](hosts::Sha256Beside::Buffer buffer) {
            asio::post(io, [weak, buffer = std::move(buffer)]() mutable {
              if (const auto send = weak.lock()) send->bufferHashed(std::move(buffer));
            });
          },
          [weak, io] {
            asio::post(io, [weak] {
              if (const auto send = weak.lock())
                send->finish(false, "the file cannot be read any more");
            });
          }};
}

void DccSend::awaitAnswer() {
  armTimer(m_timeouts.offer, "the receiver did not answer the passive offer within " +
                                 std::to_string(m_timeouts.offer.count()) + " s");
}

bool DccSend::resumeFrom(std::uint64_t nPosition) {
  if (nPosition > m_nSize || started() || finished()) return false;
  m_nStart = m_nSent = m_nHandedOver = m_nAcknowledged = nPosition;
  progress(nPosition);
  // A resumed send's digest is the whole file's: the part the receiver already has is read into
  // it on the digest's thread from now on, while the receiver connects; what is sent follows it.
  m_digest->restart();
  m_digest->addFileRange(m_file.nFd, 0, nPosition);
  return true;
}

void DccSend::onConnected() {
  for (std::size_t i = 0; i < kSendBuffers; ++i) {
    m_freeBuffers.emplace_back(kSendChunkSize);
  }
  readAcknowledgements();
  sendChunk();
}

void DccSend::bufferHashed(hosts::Sha256Beside::Buffer buffer) {
  if (finished()) return;
  m_freeBuffers.push_back(std::move(buffer));
  if (m_nSent < m_nSize) sendChunk();
}

// The network's thread only reads the file and writes the socket; the bytes are hashed on the
// digest's thread while the next buffer goes out, and at most kSendBuffers are out at once.
void DccSend::sendChunk() {
  if (m_nSent == m_nSize) {
    stopWatching();
    checkComplete();
    // Everything is in the socket; what counts now is the receiver's word that it arrived.
    if (!finished()) armTimer(m_timeouts.stall, notConfirmed());
    return;
  }
  if (m_bWriting || m_freeBuffers.empty()) return;
  hosts::Sha256Beside::Buffer buffer = std::move(m_freeBuffers.back());
  m_freeBuffers.pop_back();
  const std::size_t nWant =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_nSize - m_nSent));
  ssize_t nRead;
  do {
    nRead = ::pread(m_file.nFd, buffer.data(), nWant, static_cast<off_t>(m_nSent));
  } while (nRead < 0 && errno == EINTR);
  if (nRead <= 0) return finish(false, "the file cannot be read any more");
  // An acknowledgement may overtake the completion of the write that carried its bytes.
  m_nHandedOver = m_nSent + static_cast<std::uint64_t>(nRead);
  m_bWriting = true;
  // The buffer travels with the write: its data stays where it is while the vector moves.
  const asio::const_buffer bytes(buffer.data(), static_cast<std::size_t>(nRead));
  asio::async_write(m_socket, bytes,
                    [self = self<DccSend>(), buffer = std::move(buffer)](
                        std::error_code error, std::size_t nWritten) mutable {
                      self->m_bWriting = false;
                      if (self->finished()) return;
                      if (error) return self->receiverClosed();
                      self->m_digest->add(std::move(buffer), nWritten);
                      self->m_nSent += nWritten;
                      self->progress(self->m_nSent);
                      self->sendChunk();
                    });
}

// Acknowledgements are read as many as have come at once: only the last whole one counts, as
// each is the receiver's count so far.
void DccSend::readAcknowledgements() {
  m_socket.async_read_some(asio::buffer(m_acks.data() + m_nAckBytes, m_acks.size() - m_nAckBytes),
                           [self = self<DccSend>()](std::error_code error, std::size_t nRead) {
                             if (self->finished()) return;
                             if (error) return self->receiverClosed();
                             self->takeAcknowledgements(nRead);
                             self->checkComplete();
                             if (self->finished()) return;
                             if (self->m_nSent == self->m_nSize) {
                               self->armTimer(self->m_timeouts.stall, self->notConfirmed());
                             }
                             self->readAcknowledgements();
                           });
}

void DccSend::takeAcknowledgements(std::size_t nBytes) {
  const std::size_t nHeld = m_nAckBytes + nBytes;
  const std::size_t nWhole = nHeld / 4 * 4;
  // Each whole acknowledgement in turn, so that a count that wraps at 4 GiB is followed.
  for (std::size_t nAt = 0; nAt < nWhole; nAt += 4) {
    const auto nCount =
        acknowledgedCount(m_nAcknowledged, bigEndian32(&m_acks[nAt]), m_nHandedOver);
    if (nCount) {
      m_nAcknowledged = *nCount;
      m_bAnyAcknowledgement = true;
    }
  }
  std::copy(m_acks.begin() + static_cast<std::ptrdiff_t>(nWhole),
            m_acks.begin() + static_cast<std::ptrdiff_t>(nHeld), m_acks.begin());
  m_nAckBytes = nHeld - nWhole;
}

void DccSend::checkComplete() {
  if (m_nSent == m_nSize && m_nAcknowledged == m_nSize) finish(true, "sent");
}

void DccSend::receiverClosed() {
  if (!m_bAnyAcknowledgement) return finish(false, notConfirmed());
  finish(false, "the receiver closed after " + std::to_string(m_nAcknowledged) + " bytes");
}

std::string DccSend::notConfirmed() const {
  if (!m_bAnyAcknowledgement) {
    return "not confirmed: the receiver acknowledged none of the " + std::to_string(m_nSent) +
           " bytes sent";
  }
  return "not confirmed: the receiver acknowledged " + std::to_string(m_nAcknowledged) + " of " +
         std::to_string(m_nSize) + " bytes";
}

DccReceive::DccReceive(asio::io_context& io, const std::filesystem::path& folder, std::string sName,
                       std::uint64_t nSize, TransferTimeouts timeouts,
                       const std::string& sPartialName)
    : DccTransfer(io, timeouts),
      m_file(sPartialName.empty() ? hosts::ReceivedFile(folder)
                                  : hosts::ReceivedFile(folder, sPartialName)),
      m_sName(std::move(sName)),
      m_nSize(nSize),
      m_buffer(kChunkSize) {}

std::uint64_t DccReceive::resumablePosition() const {
  return m_nStart == 0 && m_nReceived == 0 && m_file.size() < m_nSize ? m_file.size() : 0;
}

void DccReceive::resumeFromPartial() {
  m_nStart = m_nReceived = m_nAckWritten = resumablePosition();
  progress(m_nReceived);
}

bool DccReceive::startOver() {
  m_nStart = m_nReceived = m_nAckWritten = 0;
  return m_file.restart();
}

void DccReceive::onConnected() {
  // A partial not continued (or one that already holds the whole size) starts over.
  if (m_nStart == 0 && m_file.size() != 0 && !startOver()) {
    return spoil("cannot empty the partial file");
  }
  receiveMore();
}

void DccReceive::onFailed() {
  if (m_bSpoiled) return m_file.discard();
  m_file.keepPartial();
}

void DccReceive::spoil(const std::string& sReason) {
  m_bSpoiled = true;
  finish(false, sReason);
}

std::string DccReceive::tooMuch() const {
  return "the sender sent more than the " + std::to_string(m_nSize) + " bytes it offered";
}

void DccReceive::receiveMore() {
  if (m_nReceived == m_nSize) {
    stopWatching();
    return completeWhenAcknowledged();
  }
  m_socket.async_read_some(asio::buffer(m_buffer), [self = self<DccReceive>()](
                                                       std::error_code error, std::size_t nRead) {
    if (self->finished()) return;
    if (error) {
      return self->finish(false, "the sender stopped after " + std::to_string(self->m_nReceived) +
                                     " of " + std::to_string(self->m_nSize) + " bytes");
    }
    // Bytes beyond the offered size: the sender is not sending the file it offered.
    if (nRead > self->m_nSize - self->m_nReceived) return self->spoil(self->tooMuch());
    if (!self->m_file.write(self->m_buffer.data(), nRead)) {
      return self->spoil("cannot write the received file (disk full?)");
    }
    self->m_nReceived += nRead;
    self->progress(self->m_nReceived);
    self->acknowledge();
    self->receiveMore();
  });
}

void DccReceive::acknowledge() {
  if (m_bAckWriting || m_nAckWritten == m_nReceived) return;
  m_bAckWriting = true;
  const std::uint64_t nValue = m_nReceived;
  putBigEndian32(m_ack, nValue);
  asio::async_write(m_socket, asio::buffer(m_ack),
                    [self = self<DccReceive>(), nValue](std::error_code error, std::size_t) {
                      self->m_bAckWriting = false;
                      if (self->finished()) return;
                      if (error) return self->finish(false, error.message());
                      self->m_nAckWritten = nValue;
                      self->acknowledge();  // more may have arrived meanwhile
                      self->completeWhenAcknowledged();
                    });
}

void DccReceive::completeWhenAcknowledged() {
  if (m_nReceived != m_nSize || m_bAckWriting || m_nAckWritten != m_nSize) return;
  awaitSendersClose();
}

void DccReceive::awaitSendersClose() {
  // A sender that stays is taken at its word after a short wait; one that sends on is cut.
  armTimer(kSenderCloseWait, [this] { keep(); });
  m_socket.async_read_some(asio::buffer(m_buffer),
                           [self = self<DccReceive>()](std::error_code error, std::size_t) {
                             if (self->finished() || self->m_bKeeping) return;
                             if (!error) return self->spoil(self->tooMuch());
                             self->keep();
                           });
}

void DccReceive::keep() {
  if (m_bKeeping) return;
  if (!m_keeper) {
    const std::string sProblem = keepFile();
    return finish(sProblem.empty(), sProblem.empty() ? "received" : sProblem);
  }
  // Nothing on the network touches the transfer from here on: the file belongs to the keeper.
  m_bKeeping = true;
  std::error_code ignored;
  m_socket.close(ignored);
  asio::post(*m_keeper, [self = self<DccReceive>(), io = m_socket.get_executor()] {
    std::string sProblem = self->keepFile();
    asio::post(io, [self, sProblem = std::move(sProblem)] {
      self->m_bKeeping = false;
      self->finish(sProblem.empty(), sProblem.empty() ? "received" : sProblem);
    });
  });
}

std::string DccReceive::keepFile() {
  try {
    // The digest of the whole file as it lies on disk, the part of an earlier try included.
    hosts::Sha256 digest;
    std::uint64_t nOffset = 0;
    for (;;) {
      const long nRead = m_file.readAt(nOffset, m_buffer.data(), m_buffer.size());
      if (nRead < 0) throw std::system_error(errno, std::generic_category(), "the received data");
      if (nRead == 0) break;
      digest.update(m_buffer.data(), static_cast<std::size_t>(nRead));
      nOffset += static_cast<std::uint64_t>(nRead);
    }
    if (nOffset != m_nSize) return "the received file holds " + std::to_string(nOffset) + " bytes";
    m_sSha256 = digest.finalHex();
    m_savedPath = m_file.keepAs(m_sName);
    return {};
  } catch (const std::system_error& error) {
    return std::string("cannot keep the received file: ") + error.what();
  }
}

}  // namespace velmora::irc
