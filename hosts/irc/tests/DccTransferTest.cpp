// DCC transfers over loopback: both directions of connecting, acknowledgements, empty files,
// offers nobody takes, and peers that stop early, send too much, dribble below the pace floor,
// close early or never acknowledge, none of which is ever reported as a file sent or leaves
// anything in the received folder.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "AsioTestSupport.h"
#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/irc/DccTransfer.h"

namespace velmora::irc {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;

// Collects what one transfer reports, so that a test can wait on bDone and then check the verdict,
// the message and the byte counts in the order they came.
struct Outcome {
  bool bDone = false;
  bool bSucceeded = false;
  std::string sMessage;
  std::vector<std::uint64_t> progress;

  // Both callbacks capture this, so the Outcome has to stay at its address for as long as the
  // transfer may report. The tests declare it ahead of the transfer and do not copy or move it.
  TransferEvents events() {
    return {[this](std::uint64_t n) { progress.push_back(n); },
            [this](bool bOk, const std::string& sWhy) {
              bDone = true;
              bSucceeded = bOk;
              sMessage = sWhy;
            }};
  }
};

// The size is the seed, so a given size yields the same bytes on every run and a failure can be
// repeated. Two calls with the same size return equal strings, not different content.
std::string randomBytes(std::size_t nSize) {
  std::mt19937 random(static_cast<unsigned>(nSize));
  std::string sBytes(nSize, '\0');
  for (char& c : sBytes) c = static_cast<char>(random());
  return sBytes;
}

asio::ip::address loopback() {
  return asio::ip::make_address("127.0.0.1");
}

// Both ends of a transfer share m_io, and their queued handlers run when a test drives it with
// runUntil. Between those calls a test can set up or inspect state without a handler cutting in.
class DccTransferTest : public ::testing::Test {
 protected:
  std::shared_ptr<DccSend> sender(const std::string& sContent, Outcome& outcome,
                                  TransferTimeouts timeouts = {}) {
    // The file has to be on disk before open, which is given only its path. The events are
    // attached before the caller can start the transfer, so no report is missed.
    m_folder.write("out/file.bin", sContent);
    auto send = DccSend::open(m_io, (m_folder / "out/file.bin").string(), timeouts);
    send->setEvents(outcome.events());
    return send;
  }
  // nSize is the size the receiver is told to expect. The tests set it apart from what the peer
  // really sends to provoke short and oversized transfers.
  std::shared_ptr<DccReceive> receiver(std::uint64_t nSize, Outcome& outcome,
                                       TransferTimeouts timeouts = {}) {
    auto receive = std::make_shared<DccReceive>(m_io, m_folder / "in", "file.bin", nSize, timeouts);
    receive->setEvents(outcome.events());
    return receive;
  }
  std::filesystem::path received() const { return m_folder / "in/file.bin"; }
  /// Everything in the received folder, hidden temporaries included.
  std::vector<std::string> receivedNames() const {
    std::vector<std::string> names;
    // The directory iterator throws if "in" does not exist, and the fixture does not create it, so
    // call this only once a receiver has been made.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "in")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  asio::io_context m_io;
  hosts::testing::TempFolder m_folder;
};

TEST_F(DccTransferTest, TheReceiverConnectsToTheSendersOffer) {
  // The odd 123 bytes past 1 MiB keep the size off any round block boundary, so the last piece is
  // a short one.
  const std::string sContent = randomBytes(1024 * 1024 + 123);
  Outcome sent, got;
  auto send = sender(sContent, sent);
  // Port 0 at both ends of the range lets the system pick a free port, so tests do not compete for
  // a fixed number.
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  ASSERT_TRUE(acceptor);
  // Read the endpoint before acceptOn takes the acceptor: a moved-from acceptor is no longer open
  // and cannot tell its port.
  const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
  send->acceptOn(std::move(*acceptor));
  auto receive = receiver(send->size(), got);
  receive->connectTo(endpoint);
  ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone && got.bDone; }));
  EXPECT_TRUE(sent.bSucceeded) << sent.sMessage;
  EXPECT_TRUE(got.bSucceeded) << got.sMessage;
  EXPECT_EQ(receive->savedPath(), received());
  EXPECT_EQ(m_folder.read(received()), sContent);
  // An exact match on the listing also shows that no temporary file stayed beside the finished
  // one.
  EXPECT_EQ(receivedNames(), std::vector<std::string>{"file.bin"});
  ASSERT_FALSE(got.progress.empty());
  // Sorted allows the same count to be reported twice but not a step backwards, and the last
  // report has to be the full size.
  EXPECT_TRUE(std::is_sorted(got.progress.begin(), got.progress.end()));
  EXPECT_EQ(got.progress.back(), sContent.size());
}

TEST_F(DccTransferTest, ThePassiveSenderConnectsToTheListeningReceiver) {
  const std::string sContent = randomBytes(70000);
  Outcome sent, got;
  // Here the receiver listens, so it is built first and takes its size from the content, as there
  // is no sender yet to ask.
  auto receive = receiver(sContent.size(), got);
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  ASSERT_TRUE(acceptor);
  const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
  receive->acceptOn(std::move(*acceptor));
  auto send = sender(sContent, sent);
  send->connectTo(endpoint);
  ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone && got.bDone; }));
  EXPECT_TRUE(sent.bSucceeded && got.bSucceeded) << sent.sMessage << " / " << got.sMessage;
  EXPECT_EQ(m_folder.read(received()), sContent);
}

// With zero bytes offered there is no data whose arrival or acknowledgement could end the
// transfer, yet both sides must finish successfully and the file must still be created.
TEST_F(DccTransferTest, AnEmptyFileArrivesEmpty) {
  Outcome sent, got;
  auto send = sender("", sent);
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
  send->acceptOn(std::move(*acceptor));
  auto receive = receiver(0, got);
  receive->connectTo(endpoint);
  ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone && got.bDone; }));
  EXPECT_TRUE(sent.bSucceeded && got.bSucceeded) << sent.sMessage << " / " << got.sMessage;
  ASSERT_TRUE(std::filesystem::exists(received()));
  EXPECT_EQ(std::filesystem::file_size(received()), 0u);
}

TEST_F(DccTransferTest, AnOfferNobodyTakesTimesOutAndFreesItsPort) {
  Outcome sent;
  // The first timeout, 1 s, limits the wait for a connection. The second is 60 s, far beyond the 5
  // s the test allows, so only the first can end this offer in time.
  auto send = sender("data", sent, TransferTimeouts{1s, 60s});
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  const std::uint16_t nPort = acceptor->local_endpoint().port();
  send->acceptOn(std::move(*acceptor));
  ASSERT_TRUE(runUntil(
      m_io, [&] { return sent.bDone; }, 5s));
  EXPECT_FALSE(sent.bSucceeded);
  EXPECT_NE(sent.sMessage.find("nobody accepted"), std::string::npos) << sent.sMessage;
  // The send object is still held here, so being able to bind the same port again shows that the
  // timeout itself closed the listener, not a destructor.
  EXPECT_TRUE(openAcceptor(m_io, loopback(), nPort, nPort));
}

TEST_F(DccTransferTest, APortRangeThatIsTakenGivesNoAcceptor) {
  // This acceptor has to stay in scope: it is what occupies the only port in the range tried next.
  auto held = openAcceptor(m_io, loopback(), 0, 0);
  const std::uint16_t nPort = held->local_endpoint().port();
  EXPECT_FALSE(openAcceptor(m_io, loopback(), nPort, nPort));
}

// A sender on a bare socket that writes given bytes and then closes.
void serveRaw(asio::io_context& io, asio::ip::tcp::acceptor& acceptor, std::string sBytes,
              bool& bDone) {
  // The function returns before anyone connects, so the handlers share ownership of the socket and
  // the bytes. The acceptor and bDone are held by reference or used in place, and the caller must
  // keep them alive until the handlers have run.
  auto socket = std::make_shared<asio::ip::tcp::socket>(io);
  auto bytes = std::make_shared<std::string>(std::move(sBytes));
  acceptor.async_accept(*socket, [socket, bytes, &bDone](std::error_code) {
    asio::async_write(*socket, asio::buffer(*bytes),
                      [socket, bytes, &bDone](std::error_code, std::size_t) {
                        std::error_code ignored;
                        // Ending the sending side puts an end of stream behind the written bytes,
                        // so the receiver sees a sender that finished early and not one that went
                        // silent. The error overload keeps a peer that has already gone from
                        // throwing inside the handler.
                        socket->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                        bDone = true;
                      });
  });
}

TEST_F(DccTransferTest, ASenderThatStopsEarlyLeavesNoPartialFile) {
  Outcome got;
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  bool bServed = false;
  serveRaw(m_io, *acceptor, randomBytes(5000), bServed);
  auto receive = receiver(10000, got);
  receive->connectTo(acceptor->local_endpoint());
  ASSERT_TRUE(runUntil(m_io, [&] { return got.bDone; }));
  EXPECT_FALSE(got.bSucceeded);
  // Half of the offered 10000 bytes arrive before the stream ends, and the message has to give
  // both numbers.
  EXPECT_NE(got.sMessage.find("5000 of 10000"), std::string::npos) << got.sMessage;
  EXPECT_TRUE(receivedNames().empty());
}

TEST_F(DccTransferTest, ASenderThatSendsMoreThanItOfferedIsCut) {
  // The extra bytes in the same segment as the last offered ones, and arriving on their own
  // after every offered byte was acknowledged.
  const std::string sBytes = randomBytes(3000);
  for (const bool bApart : {false, true}) {
    SCOPED_TRACE(bApart ? "apart" : "together");
    Outcome got;
    auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
    auto receive = receiver(sBytes.size(), got);
    // The connection must be under way before the plain accept below, because that call blocks the
    // test until a peer arrives.
    receive->connectTo(acceptor->local_endpoint());
    asio::ip::tcp::socket peer(m_io);
    acceptor->accept(peer);
    asio::write(peer, asio::buffer(bApart ? sBytes : sBytes + "TRAILING GARBAGE"));
    if (bApart) {
      // Waiting for a progress report of 3000 ensures the offered bytes were consumed before the
      // extra ones are written, so the two cannot be taken in by one read.
      ASSERT_TRUE(
          runUntil(m_io, [&] { return !got.progress.empty() && got.progress.back() == 3000; }));
      // Acknowledged and waiting for the sender to close; it sends on instead.
      EXPECT_FALSE(runUntil(
          m_io, [&] { return got.bDone; }, 300ms));
      asio::write(peer, asio::buffer(std::string("TRAILING GARBAGE")));
    }
    ASSERT_TRUE(runUntil(m_io, [&] { return got.bDone; }));
    EXPECT_FALSE(got.bSucceeded);
    EXPECT_EQ(got.sMessage, "the sender sent more than the 3000 bytes it offered");
    EXPECT_TRUE(receivedNames().empty());
  }
}

// A sender on a bare socket that writes a few bytes at a time, never closing.
struct Dribbler {
  Dribbler(asio::io_context& io, asio::ip::tcp::acceptor& acceptor, std::size_t nBytes,
           std::chrono::milliseconds every)
      : socket(io), timer(io), nEach(nBytes), interval(every) {
    // The handlers capture this, so a Dribbler must not move while they are pending. Destroying it
    // makes a pending accept or wait complete with an error, and the handlers test that error
    // before touching any member.
    acceptor.async_accept(socket, [this](std::error_code error) {
      if (!error) drip();
    });
  }
  void drip() {
    std::error_code error;
    // With nEach at 0 this sends nothing and succeeds, so the timer goes on and the connection
    // stays open but silent. Once the receiver has cut the connection, a write fails and the chain
    // ends.
    asio::write(socket, asio::buffer(std::string(nEach, 'x')), error);
    if (error) return;
    timer.expires_after(interval);
    timer.async_wait([this](std::error_code waited) {
      if (!waited) drip();
    });
  }
  asio::ip::tcp::socket socket;
  asio::steady_timer timer;
  std::size_t nEach;
  std::chrono::milliseconds interval;
};

TEST_F(DccTransferTest, AReceiveBelowThePaceFloorIsCutAndLeavesNothing) {
  struct Case {
    std::size_t nBytes;  // every 100 ms
    std::uint64_t nFloor;
    const char* pMessage;  // empty: the transfer runs on
  };
  // Each rate is nBytes times ten per second: 10 gives 100 B/s, under the floor of 1024, while 400
  // gives 4000 B/s, well over it. With a floor of 0 only a complete standstill ends the transfer.
  const Case kCases[] = {
      {10, 1024, "slower than 1.0 KiB/s over 2 s"},  // 100 B/s
      {0, 0, "nothing moved for 2 s"},               // no floor, but standing still
      {400, 1024, ""},                               // 4 KiB/s keeps going
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nBytes);
    Outcome got;
    auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
    Dribbler dribbler(m_io, *acceptor, c.nBytes, 100ms);
    // The offer of 1 GiB cannot be completed: even at 4000 B/s it would take about three days. The
    // 2 s window is half of the 4 s each case is watched, so a transfer that survives has
    // outlasted a full window.
    auto receive = receiver(1 << 30, got, TransferTimeouts{5s, 2s, c.nFloor});
    receive->connectTo(acceptor->local_endpoint());
    const bool bDone = runUntil(
        m_io, [&] { return got.bDone; }, 4s);
    if (*c.pMessage == '\0') {
      EXPECT_FALSE(bDone) << got.sMessage;
      // This transfer is still running, so it has to be ended here for the check of the empty
      // folder below to hold.
      receive->cancel("the test is over");
    } else {
      ASSERT_TRUE(bDone);
      EXPECT_FALSE(got.bSucceeded);
      EXPECT_TRUE(got.sMessage.starts_with(c.pMessage)) << got.sMessage;
    }
    EXPECT_TRUE(receivedNames().empty());
  }
}

TEST_F(DccTransferTest, AReceiveCutMidwayLeavesNothingAtOnce) {
  // As when the host quits or is signalled: the cut itself removes what was written.
  Outcome got;
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  auto receive = receiver(100000, got);
  receive->connectTo(acceptor->local_endpoint());
  asio::ip::tcp::socket peer(m_io);
  acceptor->accept(peer);
  asio::write(peer, asio::buffer(randomBytes(5000)));
  // Wait until all 5000 bytes have been taken in, so that the cut has partial data to remove.
  ASSERT_TRUE(runUntil(m_io, [&] { return !got.progress.empty() && got.progress.back() == 5000; }));
  receive->cancel("the host is closing");
  // Nothing runs m_io between the cancel and these checks, so cancel itself must report the
  // failure and clear the folder before it returns.
  EXPECT_TRUE(got.bDone && !got.bSucceeded);
  EXPECT_EQ(got.sMessage, "the host is closing");
  EXPECT_TRUE(receivedNames().empty());
}

// A receiver on a bare socket: reads until it has nStopAfter bytes (or the end), acknowledging
// at most nAckLimit of them as it goes (none when nAckLimit is 0), then closes.
struct BareReceiver {
  BareReceiver(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
               std::uint64_t nStopAfter, std::uint64_t nAckLimit)
      : socket(io), nStop(nStopAfter), nAckMost(nAckLimit), buffer(65536) {
    // This connect blocks, so the acceptor must already be listening. The system completes the
    // connection from the listen queue, before the sender's accept handler has run.
    socket.connect(endpoint);
    readMore();
  }

  void readMore() {
    socket.async_read_some(asio::buffer(buffer), [this](std::error_code error, std::size_t n) {
      if (error) return;
      nRead += n;
      if (nAckMost > 0) {
        // An acknowledgement is the running total, not the size of this read, sent as four bytes
        // with the highest first: 100000 goes out as 00 01 86 A0. Once nRead passes the limit,
        // each further read repeats the limit.
        const std::uint64_t nAck = std::min(nRead, nAckMost);
        const unsigned char ack[4] = {
            static_cast<unsigned char>(nAck >> 24), static_cast<unsigned char>(nAck >> 16),
            static_cast<unsigned char>(nAck >> 8), static_cast<unsigned char>(nAck)};
        std::error_code ignored;
        asio::write(socket, asio::buffer(ack), ignored);
      }
      // Tested after the acknowledgement, so the last read is confirmed before the close. A read
      // may bring up to 65536 bytes, so nRead can end somewhat above nStop.
      if (nRead >= nStop) return socket.close();
      readMore();
    });
  }

  asio::ip::tcp::socket socket;
  std::uint64_t nStop;
  std::uint64_t nAckMost;
  std::uint64_t nRead = 0;
  std::vector<char> buffer;
};

TEST_F(DccTransferTest, AReceiverThatClosesEarlyIsNeverReportedAsServed) {
  // Cut after some 1.1 MiB of 6 MiB: however much of the rest went into the socket buffers
  // before the close, the send fails, every time.
  const std::string sContent = randomBytes(6 * 1024 * 1024);
  constexpr std::uint64_t nCut = 1100 * 1024;
  // How much the sender has pushed into the socket buffers when the close arrives depends on
  // timing, so one passing run would prove little.
  for (int nRun = 0; nRun < 20; ++nRun) {
    Outcome sent;
    auto send = sender(sContent, sent);
    auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
    const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
    send->acceptOn(std::move(*acceptor));
    BareReceiver receiver(m_io, endpoint, nCut, sContent.size());
    ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone; })) << "run " << nRun;
    EXPECT_FALSE(sent.bSucceeded) << "run " << nRun << ": " << sent.sMessage;
    const std::string kClosed = "the receiver closed after ";
    if (sent.sMessage.starts_with(kClosed)) {
      // stoull stops at the first non-digit, so "1126400 bytes" gives 1126400. The sender may know
      // of fewer bytes than the receiver read, but must not claim more.
      EXPECT_LE(std::stoull(sent.sMessage.substr(kClosed.size())), receiver.nRead) << nRun;
    } else {
      // The reset of a socket closed with bytes unread may beat its acknowledgements.
      EXPECT_TRUE(sent.sMessage.starts_with("not confirmed")) << nRun << ": " << sent.sMessage;
    }
  }
}

TEST_F(DccTransferTest, AReceiverThatTakesEverythingButAcknowledgesPartIsTold) {
  struct Case {
    std::uint64_t nAckLimit;
    std::string sMessage;
  };
  const std::string sContent = randomBytes(300000);
  // A partial count and no acknowledgement at all are different outcomes with different messages:
  // the first names the last confirmed count, the second says that nothing was confirmed.
  const Case kCases[] = {
      {100000, "the receiver closed after 100000 bytes"},
      {0, "not confirmed: the receiver acknowledged none of the 300000 bytes sent"},
  };
  for (const Case& c : kCases) {
    Outcome sent;
    auto send = sender(sContent, sent);
    auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
    const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
    send->acceptOn(std::move(*acceptor));
    // Every byte is read before the close, so the close is an orderly one.
    BareReceiver receiver(m_io, endpoint, sContent.size(), c.nAckLimit);
    ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone; }));
    EXPECT_FALSE(sent.bSucceeded);
    EXPECT_EQ(sent.sMessage, c.sMessage);
    EXPECT_EQ(receiver.nRead, sContent.size());
  }
}

TEST_F(DccTransferTest, AReceiverThatStaysButNeverConfirmsTheEndIsNotConfirmed) {
  Outcome sent;
  // The receiver neither closes nor confirms more than 20000, so the 1 s second timeout has to end
  // the send, within the 5 s the test waits.
  auto send = sender(randomBytes(50000), sent, TransferTimeouts{5s, 1s});
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
  send->acceptOn(std::move(*acceptor));
  BareReceiver receiver(m_io, endpoint, 1 << 30, 20000);  // reads on, acknowledges 20000
  ASSERT_TRUE(runUntil(
      m_io, [&] { return sent.bDone; }, 5s));
  EXPECT_FALSE(sent.bSucceeded);
  EXPECT_EQ(sent.sMessage, "not confirmed: the receiver acknowledged 20000 of 50000 bytes");
}

TEST(AcknowledgedCount, UnwrapsThe32BitCountPastEach4GiB) {
  // The one is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  struct Case {
    std::uint64_t nPrevious;
    std::uint32_t nAck;
    std::uint64_t nSent;
    std::optional<std::uint64_t> count;
  };
  // The expected count is the smallest one not below nPrevious whose low 32 bits equal nAck, or
  // none if that exceeds nSent. From 4 GiB - 10, an acknowledgement of 5 can only lie past the
  // wrap, so it means 4 GiB + 5, an advance of 15 bytes.
  const Case kCases[] = {
      {0, 1000, 5000, 1000},
      {1000, 1000, 5000, 1000},
      {0, 6000, 5000, std::nullopt},  // more than was sent
      {k4GiB - 10, 5, k4GiB + 100, k4GiB + 5},
      {k4GiB + 5, 100, 2 * k4GiB, k4GiB + 100},
      // The low bits of the whole size, reached before the last 4 GiB were sent, are not it.
      {0, 7, k4GiB + 7, 7},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(acknowledgedCount(c.nPrevious, c.nAck, c.nSent), c.count)
        << c.nPrevious << " " << c.nAck;
  }
}

TEST_F(DccTransferTest, AReceiverThatVanishesMidwayFailsTheSend) {
  Outcome sent;
  auto send = sender(randomBytes(4 * 1024 * 1024), sent);
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
  send->acceptOn(std::move(*acceptor));
  asio::ip::tcp::socket peer(m_io);
  peer.connect(endpoint);
  std::vector<char> buffer(1000);
  // async_read completes once all 1000 bytes are in, so the peer leaves after data has begun to
  // flow. It sends no acknowledgement, and most of the 4 MiB is still outstanding.
  asio::async_read(peer, asio::buffer(buffer), [&](std::error_code, std::size_t) { peer.close(); });
  ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone; }));
  EXPECT_FALSE(sent.bSucceeded);
}

TEST_F(DccTransferTest, AResumedSendGivesTheWholeFilesDigest) {
  // 200,000 bytes spans several chunks both of the part skipped and of the part sent.
  const std::string sContent = randomBytes(200000);
  constexpr std::uint64_t nHave = 150001;
  Outcome sent;
  auto send = sender(sContent, sent);
  // The offset is set before the sender can be connected to, so the first byte on the wire is
  // already the one at nHave.
  ASSERT_TRUE(send->resumeFrom(nHave));
  auto acceptor = openAcceptor(m_io, loopback(), 0, 0);
  ASSERT_TRUE(acceptor);
  const asio::ip::tcp::endpoint endpoint = acceptor->local_endpoint();
  send->acceptOn(std::move(*acceptor));
  // A resuming receiver: it takes the rest and acknowledges counts from the file's start.
  asio::ip::tcp::socket socket(m_io);
  socket.connect(endpoint);
  std::string sRest;
  std::array<char, 8192> buffer{};
  std::array<unsigned char, 4> ack{};
  // A std::function gives the lambda a name it can call to start the next read. It and the buffers
  // are captured by reference, so they must outlive the runUntil call below.
  std::function<void()> readMore = [&] {
    socket.async_read_some(asio::buffer(buffer), [&](std::error_code error, std::size_t nRead) {
      if (error) return;
      sRest.append(buffer.data(), nRead);
      // The count includes the bytes already held: after a first read of 8192 it is 158193, and it
      // ends at 200000. Counting only the 49999 bytes received would never confirm the end of the
      // file.
      const std::uint64_t nCount = nHave + sRest.size();
      // The shifts are 24, 16, 8 and 0, so the highest byte goes first: the final 200000 is sent
      // as 00 03 0D 40.
      for (int i = 0; i < 4; ++i) ack[i] = static_cast<unsigned char>(nCount >> (24 - 8 * i));
      asio::write(socket, asio::buffer(ack));
      readMore();
    });
  };
  readMore();
  ASSERT_TRUE(runUntil(m_io, [&] { return sent.bDone; }));
  EXPECT_TRUE(sent.bSucceeded) << sent.sMessage;
  EXPECT_EQ(sRest, sContent.substr(nHave));
  // The expected digest is taken over all 200000 bytes, so the sender has to hash the 150001 it
  // skipped as well as the rest it sent.
  hosts::Sha256 whole;
  whole.update(sContent);
  EXPECT_EQ(send->sha256(), whole.finalHex());
}

}  // namespace
}  // namespace velmora::irc
