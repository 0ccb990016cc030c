// A Jingle transfer held to what was offered: offers refused before any byte is taken, a peer
// that names a candidate nobody offered, SOCKS5 streams that name another session, and
// streams that send more than declared, other bytes, too few or nothing at all. Each is
// refused or cut with nothing left in the received folder, and the next transfer into the
// same folder still works.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/xmpp/jingle/FileStream.h"
#include "hosts/xmpp/jingle/OfferCheck.h"
#include "hosts/xmpp/jingle/Socks5.h"

namespace velmora::xmpp::jingle {
namespace {

using hosts::testing::TempFolder;
using namespace std::chrono_literals;

std::string sha256Of(const std::string& sBytes) {
  hosts::Sha256 hash;
  hash.update(sBytes.data(), sBytes.size());
  return toBase64(hash.finalBytes());
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// An offer that passes every check, for each case to spoil in one respect. Its size is exactly the
// limit of 1000 used below, so its acceptance shows that the limit is inclusive.
JingleAction goodOffer() {
  // Copies of whole strings (g++ -O3 misreads an assignment from a literal here).
  const std::string sAction = "session-initiate";
  JingleAction offer;
  offer.sAction = sAction;
  offer.sSid = sAction.substr(0, 1);
  offer.file = FileOffer{"song.ogg", 1000, "", sha256Of("x")};
  offer.transport.kind = TransportKind::Socks5;
  offer.transport.sSid = sAction.substr(1, 1);
  return offer;
}

TEST(JingleOfferTest, OffersOutsideTheRulesAreRefusedBeforeAnyByte) {
  struct Case {
    const char* pName;
    std::function<void(JingleAction&)> change;
    bool bRoom;
    const char* pReason;  // null: taken
  };
  const Case cases[] = {
      {"SOCKS5 within the limits", [](JingleAction&) {}, true, nullptr},
      {"in band", [](JingleAction& o) { o.transport.kind = TransportKind::InBand; }, true, nullptr},
      {"a transport nobody asked for",
       [](JingleAction& o) { o.transport.kind = TransportKind::Unknown; }, true,
       "unsupported-transports"},
      {"no transport", [](JingleAction& o) { o.transport.kind = TransportKind::None; }, true,
       "unsupported-transports"},
      {"no stream id", [](JingleAction& o) { o.transport.sSid.clear(); }, true, "failed-transport"},
      {"no file description", [](JingleAction& o) { o.file.reset(); }, true,
       "unsupported-applications"},
      {"no SHA-256", [](JingleAction& o) { o.file->sSha256.clear(); }, true, "decline"},
      {"over the size limit", [](JingleAction& o) { o.file->nSize = 1001; }, true, "decline"},
      {"no room in the folder", [](JingleAction&) {}, false, "decline"},
  };
  for (const Case& c : cases) {
    JingleAction offer = goodOffer();
    c.change(offer);
    const auto refusal = refuseOffer(offer, hosts::TransferLimits{.nMaxDownload = 1000}, c.bRoom);
    if (!c.pReason) {
      EXPECT_FALSE(refusal) << c.pName << ": " << refusal->sWhy;
      continue;
    }
    ASSERT_TRUE(refusal) << c.pName;
    EXPECT_STREQ(refusal->pReason, c.pReason) << c.pName;
    EXPECT_FALSE(refusal->sWhy.empty()) << c.pName;
  }
}

TEST(JingleOfferTest, OnlyOfferedCandidatesAreBelievedAndTriedBestFirst) {
  // near and proxy tie at 100 and proxy is listed first, so sorting by priority alone could leave
  // proxy ahead; the tie has to be broken by the flag.
  const std::vector<Candidate> offered{{"proxy", "127.0.0.1", 5000, "proxy.a.test", 100, true},
                                       {"near", "192.0.2.1", 4000, "a@a.test/r", 100, false},
                                       {"best", "192.0.2.2", 4001, "a@a.test/r", 900, false}};
  // The answer points into the caller's vector, so it is good only while that vector lives and is
  // not changed. Unknown and empty ids give null.
  EXPECT_EQ(offeredCandidate(offered, "near"), &offered[1]);
  EXPECT_EQ(offeredCandidate(offered, "elsewhere"), nullptr);
  EXPECT_EQ(offeredCandidate(offered, ""), nullptr);
  const auto order = inTryOrder(offered);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].sCid, "best");
  EXPECT_EQ(order[1].sCid, "near");  // direct before proxy at equal priority
  EXPECT_EQ(order[2].sCid, "proxy");
}

TEST(JingleOfferTest, UploadOrJingleByModeServiceAndSize) {
  struct Case {
    JingleMode mode;
    bool bService;
    bool bSearchEnded;
    std::optional<std::uint64_t> limit;
    std::uint64_t nSize;
    bool bJingle;
  };
  // Fallback chooses Jingle when the size exceeds the known limit or the search has ended without
  // a service; with no known limit even 1073741824 bytes go by upload. Never stays false even
  // where there is no service to upload to.
  const Case cases[] = {
      {JingleMode::Fallback, true, true, 1000, 1000, false},  // fits: upload
      {JingleMode::Fallback, true, true, 1000, 1001, true},   // over the limit
      {JingleMode::Fallback, true, true, std::nullopt, 1u << 30, false},
      {JingleMode::Fallback, false, true, std::nullopt, 10, true},    // no service
      {JingleMode::Fallback, false, false, std::nullopt, 10, false},  // still looking
      {JingleMode::Always, true, true, 1000, 10, true},
      {JingleMode::Never, false, true, std::nullopt, 1u << 30, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(goesByJingle(c.mode, c.bService, c.bSearchEnded, c.limit, c.nSize), c.bJingle)
        << "case " << i;
  }
  EXPECT_EQ(parseJingleMode("fallback"), JingleMode::Fallback);
  EXPECT_FALSE(parseJingleMode("sometimes"));
}

// Two connected sockets: what one side writes the other reads.
struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = Socket(fds[0]);
    b = Socket(fds[1]);
  }
  Socket a;
  Socket b;
};

TEST(JingleStreamTest, SocksStreamsNamingAnotherSessionAreRefused) {
  const std::string sExpected = socks5Destination("stream1", "a@a.test/r", "b@b.test/r");
  // 40 hex digits are the 20 bytes of a SHA-1. Swapping the two addresses gives another hash, so
  // both sides must agree on who is the requester and who the target.
  EXPECT_EQ(sExpected.size(), 40u);
  EXPECT_NE(sExpected, socks5Destination("stream1", "b@b.test/r", "a@a.test/r"));
  struct Case {
    std::string sNamed;
    bool bTaken;
  };
  for (const Case& c : {Case{sExpected, true},
                        Case{socks5Destination("stream2", "a@a.test/r", "b@b.test/r"), false}}) {
    SocketPair pair;
    std::optional<std::string> clientProblem;
    // Each side waits for the other's replies, so the client needs a thread of its own. Its result
    // is read only after the join.
    std::thread client([&] { clientProblem = socks5Connect(pair.a, c.sNamed, 2s); });
    const auto serverProblem = socks5Accept(pair.b, sExpected, 2s);
    client.join();
    EXPECT_EQ(!serverProblem, c.bTaken) << c.sNamed;
    EXPECT_EQ(!clientProblem, c.bTaken) << c.sNamed;
  }
  // Not SOCKS5 at all.
  SocketPair pair;
  // The 18 bytes lie in the socket's buffer until they are read, so no second thread is needed.
  // The first byte is G where SOCKS5 wants the version number 5.
  ASSERT_TRUE(sendAll(pair.a.fd(), "GET / HTTP/1.0\r\n\r\n", 18, 1s));
  EXPECT_TRUE(socks5Accept(pair.b, sExpected, 1s));
}

TEST(JingleStreamTest, StreamsThatBreakTheOfferLeaveNothingAndTheNextArrives) {
  const std::string sFile(200000, 'v');
  struct Case {
    const char* pName;
    std::string sSent;
    std::string sDeclaredHash;
    bool bClose;           // the sender closes after what it sent
    const char* pProblem;  // null: kept
  };
  // Each bad case breaks one thing. The 5 extra bytes follow a correct file, and the wrong file
  // has the right length, so only the hash can tell. The good file comes last, into the folder the
  // failures used.
  const Case cases[] = {
      {"more bytes than declared", sFile + "extra", sha256Of(sFile), true, "sent more"},
      {"a wrong hash", std::string(sFile.size(), 'w'), sha256Of(sFile), true, "SHA-256"},
      {"cut short", sFile.substr(0, 5000), sha256Of(sFile), true, "cut after 5000 of 200000"},
      {"a stall", sFile.substr(0, 100), sha256Of(sFile), false, "slower than"},
      {"the whole file", sFile, sha256Of(sFile), true, nullptr},
  };
  TempFolder folder;
  std::atomic<bool> bCancel{false};
  // The floor is 1024 bytes a second over a one-second window, so the stall, which sends 100 bytes
  // and then waits, falls short. The flag is held by pointer and must outlive the streams.
  const StreamLimits limits{
      hosts::TransferLimits{.nMinBytesPerSecond = 1024, .window = std::chrono::seconds(1)},
      &bCancel};
  for (const Case& c : cases) {
    SocketPair pair;
    // 200000 bytes may not fit in the socket's buffer, so sending and receiving run side by side.
    // The result of sendAll is not used, as the receiver may stop reading early.
    std::thread sender([&] {
      sendAll(pair.a.fd(), c.sSent.data(), c.sSent.size(), 5s);
      if (c.bClose) {
        pair.a = Socket();
      } else {
        std::this_thread::sleep_for(2500ms);  // past the window of the floor
      }
    });
    hosts::ReceivedFile file(folder.path());
    SocketSource source(pair.b.fd());
    const auto problem =
        receiveStream(source, file, DeclaredFile{sFile.size(), c.sDeclaredHash}, limits, {});
    if (!problem) file.keepAs("song.ogg");
    // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
    // is still joinable ends the program.
    sender.join();
    if (c.pProblem) {
      ASSERT_TRUE(problem) << c.pName;
      EXPECT_NE(problem->find(c.pProblem), std::string::npos) << c.pName << ": " << *problem;
      // file is still in scope, so the folder must be empty before its destructor has run.
      EXPECT_TRUE(namesIn(folder.path()).empty()) << c.pName;
    } else {
      EXPECT_FALSE(problem) << c.pName << ": " << *problem;
      EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"song.ogg"});
      EXPECT_EQ(folder.read(folder / "song.ogg"), sFile);
    }
  }
}

TEST(JingleStreamTest, AFileGoesThroughADirectCandidateWholeAndNeverHeldWhole) {
  TempFolder folder;
  std::string sContent;
  // Since 8192 is a multiple of 256, i * 7 alone would make every full block of 8192 bytes alike,
  // and swapped blocks would go unseen. The i / 251 term shifts the pattern: at i = 251 the sum is
  // 1757 + 1, whose low byte is 222.
  for (int i = 0; i < 300000; ++i) sContent += static_cast<char>(i * 7 + i / 251);
  folder.write("out/big.bin", sContent);
  std::atomic<bool> bCancel{false};
  const std::string sHash = sha256OfFile(folder / "out/big.bin", bCancel);
  EXPECT_EQ(sHash, sha256Of(sContent));

  Listener listener("127.0.0.1");
  const std::string sDestination = socks5Destination("t", "a@a.test/r", "b@b.test/r");
  // Stays as it is if the sender returns early, so a sender that never got to stream fails the
  // check at the end.
  std::optional<std::string> sendProblem = "not run";
  std::size_t nLargestBlock = 0;
  std::thread sender([&] {
    Socket accepted = listener.accept(5s);
    if (!accepted.valid() || socks5Accept(accepted, sDestination, 5s)) return;
    sendProblem =
        sendStream(folder / "out/big.bin", sContent.size(), 8192,
                   [&](const char* pData, std::size_t nSize) -> std::optional<std::string> {
                     nLargestBlock = std::max(nLargestBlock, nSize);
                     if (!sendAll(accepted.fd(), pData, nSize, 5s)) return std::string("broke");
                     return std::nullopt;
                   },
                   StreamLimits{hosts::TransferLimits{}, &bCancel}, {});
  });
  Socket connected;
  ASSERT_FALSE(connectTcp("127.0.0.1", listener.port(), 5s, connected));
  ASSERT_FALSE(socks5Connect(connected, sDestination, 5s));
  hosts::ReceivedFile file(folder / "in");
  SocketSource source(connected.fd());
  const auto problem = receiveStream(source, file, DeclaredFile{sContent.size(), sHash},
                                     StreamLimits{hosts::TransferLimits{}, &bCancel}, {});
  // The join comes before sendProblem and nLargestBlock are read, since the sender's thread writes
  // both.
  sender.join();
  ASSERT_FALSE(problem) << *problem;
  EXPECT_FALSE(sendProblem) << *sendProblem;
  // 300000 bytes are 36 blocks of 8192 and one of 5088. Exactly 8192 as the largest shows that the
  // block size was honoured and the file was not handed over in one piece.
  EXPECT_EQ(nLargestBlock, 8192u);
  EXPECT_EQ(folder.read(file.keepAs("big.bin")), sContent);
}

TEST(JingleStreamTest, Base64RoundTripsAndRefusesWhatIsNotBase64) {
  // Lengths 0 to 3 cover the paddings: none, two signs, one sign, none. The last value starts with
  // a zero byte, so its length of 4 is given; otherwise the string would end at once.
  for (const std::string& sBytes : {std::string(), std::string("a"), std::string("ab"),
                                    std::string("abc"), std::string("\0\xff\x10z", 4)}) {
    // The empty input must give a value that is an empty string; an empty optional would not
    // compare equal to it.
    EXPECT_EQ(fromBase64(toBase64(sBytes.data(), sBytes.size())), sBytes);
  }
  // The length of abc is not a multiple of four; that of ab!d is, but it holds a character outside
  // the alphabet.
  EXPECT_FALSE(fromBase64("abc"));
  EXPECT_FALSE(fromBase64("ab!d"));
}

}  // namespace
}  // namespace velmora::xmpp::jingle
