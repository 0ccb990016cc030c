// One DCC SEND transfer over its own TCP connection, either side of it. The sender streams the
// file and reads the receiver's acknowledgements (the count of bytes received so far, 32 bits,
// big-endian, as every DCC client sends them); the receiver writes into a nameless file and
// acknowledges what it has. A send is complete only when the receiver has acknowledged the
// whole size: bytes written into the socket may still sit in the buffers of either side when
// the receiver closes, so a close is never taken for success. Whichever side listens waits for the
// other within a time limit; a transfer slower than the floor over the window is cut. A receive
// is linked under its name only when the whole offered size has arrived and the sender has sent
// no more than that; one that stops early or is cut leaves nothing under a name (with a partial
// name, what arrived waits there to be continued), one that sends too much leaves nothing at all.
// Either side may start from a position past 0 when a cut transfer is resumed.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/common/console/Sha256.h"
#include "hosts/common/console/Sha256Beside.h"
#include "hosts/common/console/TransferLimits.h"

namespace velmora::irc {

struct TransferEvents {
  std::function<void(std::uint64_t nDone)> onProgress;
  std::function<void(bool bSucceeded, const std::string& sMessage)> onFinished;
};

struct TransferTimeouts {
  std::chrono::seconds offer{120};  // for the other side to connect
  // The window of the pace below; also the wait to connect and for the last acknowledgement.
  std::chrono::seconds stall = hosts::TransferLimits{}.window;
  std::uint64_t nMinBytesPerSecond = hosts::TransferLimits{}.nMinBytesPerSecond;
};

/// A listening socket on the first free port from nFirstPort to nLastPort (0 and 0: any port
/// the system picks). Empty when none is free.
std::optional<asio::ip::tcp::acceptor> openAcceptor(asio::io_context& io,
                                                    const asio::ip::address& address,
                                                    std::uint16_t nFirstPort,
                                                    std::uint16_t nLastPort);

/// The receiver's whole count from the 32 bits of an acknowledgement, which wrap at 4 GiB: the
/// count that has these low bits and lies at or past the previous one, by less than 4 GiB.
/// Nothing when that count is more than was sent: no receiver can have it.
std::optional<std::uint64_t> acknowledgedCount(std::uint64_t nPrevious, std::uint32_t nAck,
                                               std::uint64_t nSent);

class DccTransfer : public std::enable_shared_from_this<DccTransfer> {
 public:
  virtual ~DccTransfer() = default;
  DccTransfer(const DccTransfer&) = delete;
  DccTransfer& operator=(const DccTransfer&) = delete;

  /// Waits for the other side to connect to the acceptor, within the offer time.
  void acceptOn(asio::ip::tcp::acceptor acceptor);
  /// Connects to the other side, which listens.
  void connectTo(const asio::ip::tcp::endpoint& endpoint);
  /// What the transfer reports; set before it starts.
  void setEvents(TransferEvents events) { m_events = std::move(events); }
  /// Ends the transfer as failed, unless it is past the network and only its file is being
  /// kept.
  void cancel(const std::string& sReason) {
    if (!keeping()) finish(false, sReason);
  }
  bool finished() const { return m_bFinished; }
  /// The other side has connected (or been connected to): the offer is no longer open.
  bool started() const { return m_bStarted; }

 protected:
  DccTransfer(asio::io_context& io, TransferTimeouts timeouts);

  virtual void onConnected() = 0;
  virtual void onFailed() {}
  /// The transfer has ended, just before it is reported.
  virtual void onEnded() {}
  virtual bool keeping() const { return false; }
  void finish(bool bSucceeded, const std::string& sMessage);
  /// Gives up with sReason unless something else settles the transfer within the time.
  void armTimer(std::chrono::milliseconds limit, const std::string& sReason);
  /// Runs onExpired unless the transfer has finished within the time.
  void armTimer(std::chrono::milliseconds limit, std::function<void()> onExpired);
  void progress(std::uint64_t nDone);
  /// The bytes have all moved: the pace is no longer watched.
  void stopWatching();

  template <typename Derived>
  std::shared_ptr<Derived> self() {
    return std::static_pointer_cast<Derived>(shared_from_this());
  }

  asio::ip::tcp::socket m_socket;
  TransferTimeouts m_timeouts;

 private:
  void connected();
  void watchPace();

  std::optional<asio::ip::tcp::acceptor> m_acceptor;
  asio::steady_timer m_timer;
  asio::steady_timer m_paceTimer;
  hosts::RateWatch m_pace;
  std::uint64_t m_nDone = 0;
  bool m_bWatching = false;
  bool m_bStarted = false;
  TransferEvents m_events;
  bool m_bFinished = false;
};

class DccSend final : public DccTransfer {
 public:
  /// Opens the file to send; raises std::system_error when it cannot be read. The file stays
  /// open, so what is sent is the file as it was offered even if it is replaced meanwhile.
  static std::shared_ptr<DccSend> open(asio::io_context& io, const std::string& sPath,
                                       TransferTimeouts timeouts);
  ~DccSend() override;

  std::uint64_t size() const { return m_nSize; }
  /// The receiver already has the first nPosition bytes: the transfer starts there, and the
  /// receiver's acknowledgements count from the file's start, as every resuming client sends
  /// them. False, and nothing changed, past the end or once the transfer has started.
  bool resumeFrom(std::uint64_t nPosition);
  /// Where the transfer started: 0 unless resumed.
  std::uint64_t startPosition() const { return m_nStart; }
  /// The bytes written into the connection, and those the receiver acknowledged.
  std::uint64_t sentBytes() const { return m_nSent; }
  std::uint64_t acknowledgedBytes() const { return m_nAcknowledged; }
  /// The SHA-256 of the bytes sent, taken as they went out (once the transfer has ended).
  const std::string& sha256() const { return m_sSha256; }
  /// For a passive offer: gives up unless the receiver answers within the offer time.
  void awaitAnswer();

 private:
  // The file, open until the digest's thread (which may read it) has stopped.
  struct FileHandle {
    int nFd;
    ~FileHandle();
  };

  DccSend(asio::io_context& io, int nFd, std::uint64_t nSize, TransferTimeouts timeouts);
  void onConnected() override;
  void onFailed() override { m_digest->abandonRange(); }
  void onEnded() override { m_sSha256 = m_digest->finalHex(); }
  /// The digest gives a buffer back on its own thread; it is sent again on the network's.
  hosts::Sha256Beside::Events digestEvents();
  void bufferHashed(hosts::Sha256Beside::Buffer buffer);
  /// Writes the next piece of the file while a buffer is free and no write is under way.
  void sendChunk();
  void readAcknowledgements();
  /// The receiver's count in the last whole acknowledgement of nBytes more read.
  void takeAcknowledgements(std::size_t nBytes);
  void checkComplete();
  /// The connection ended before the whole size was acknowledged.
  void receiverClosed();
  std::string notConfirmed() const;

  FileHandle m_file;
  std::uint64_t m_nSize;
  std::uint64_t m_nStart = 0;
  std::uint64_t m_nSent = 0;
  std::uint64_t m_nHandedOver = 0;    // sent, and the write under way
  std::uint64_t m_nAcknowledged = 0;  // the receiver's count, unwrapped
  bool m_bAnyAcknowledgement = false;
  bool m_bWriting = false;
  std::vector<hosts::Sha256Beside::Buffer> m_freeBuffers;
  std::vector<unsigned char> m_acks;
  std::size_t m_nAckBytes = 0;                    // of an acknowledgement cut between two reads
  std::unique_ptr<hosts::Sha256Beside> m_digest;  // set once the transfer exists as a shared one
  std::string m_sSha256;
};

class DccReceive final : public DccTransfer {
 public:
  /// Opens a nameless file in the folder for a file to be kept as sName (already made safe);
  /// raises std::system_error when the folder cannot take one. With a partial name the bytes
  /// go into that hidden partial instead, which a cut leaves for a later receive to continue
  /// (resumeFrom); a sender that sends more than it offered spoils it, and it goes.
  DccReceive(asio::io_context& io, const std::filesystem::path& folder, std::string sName,
             std::uint64_t nSize, TransferTimeouts timeouts, const std::string& sPartialName = {});

  /// The bytes an earlier, cut receive left in the partial, when they can be continued: fewer
  /// than the offered size. 0 otherwise.
  std::uint64_t resumablePosition() const;
  /// The receive continues the partial from resumablePosition() (the sender agreed): the
  /// sender starts there, and acknowledgements count from the file's start.
  void resumeFromPartial();
  /// The receive starts from the beginning after all (the sender does not resume).
  bool startOver();
  /// Runs onNoAnswer unless the receive has started or ended within the time: for a sender
  /// asked to resume that may not understand the question.
  void awaitResumeAnswer(std::chrono::milliseconds limit, std::function<void()> onNoAnswer) {
    armTimer(limit, std::move(onNoAnswer));
  }
  /// Where this receive started: 0 unless it continued a partial.
  std::uint64_t startPosition() const { return m_nStart; }
  /// Where the complete file was kept; empty before.
  const std::filesystem::path& savedPath() const { return m_savedPath; }
  /// The SHA-256 of the whole kept file, as 64 hex digits; empty before.
  const std::string& sha256() const { return m_sSha256; }
  /// Where the complete file is flushed to disk and named: a thread of the caller's, so that
  /// the flush of a large file never stalls the other transfers; when not set, right here.
  void keepOn(asio::any_io_executor keeper) { m_keeper = std::move(keeper); }

 private:
  void onConnected() override;
  void onFailed() override;
  /// Fails, and the bytes received so far are not worth continuing.
  void spoil(const std::string& sReason);
  void receiveMore();
  void acknowledge();
  void completeWhenAcknowledged();
  /// Everything offered is here and acknowledged: the sender should close now.
  void awaitSendersClose();
  void keep();
  bool keeping() const override { return m_bKeeping; }
  /// The file named, or why it cannot be.
  std::string keepFile();
  std::string tooMuch() const;

  hosts::ReceivedFile m_file;
  std::string m_sName;
  std::filesystem::path m_savedPath;
  std::string m_sSha256;
  bool m_bSpoiled = false;
  std::uint64_t m_nStart = 0;
  std::optional<asio::any_io_executor> m_keeper;
  bool m_bKeeping = false;
  std::uint64_t m_nSize;
  std::uint64_t m_nReceived = 0;
  std::uint64_t m_nAckWritten = 0;
  bool m_bAckWriting = false;
  std::vector<char> m_buffer;
  unsigned char m_ack[4] = {};
};

}  // namespace velmora::irc
