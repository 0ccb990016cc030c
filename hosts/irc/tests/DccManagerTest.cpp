// The DCC policy of the host: an offer is taken only from the user a request reached (by
// account, else by the whole nick!user@host the server named when asked), never for a nick
// that was not online, only within the size limit, the free space and the number of transfers
// at once; what is taken arrives whole or leaves nothing, and the console says why at each
// refusal and cut.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "AsioTestSupport.h"
#include "hosts/common/console/Sha256.h"
#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/irc/DccManager.h"

namespace velmora::irc {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;

// Held in 64 bits so that products such as 5 * kGiB do not wrap.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Goes through the real parser, so the tests hand the manager a prefix split just as one from the
// network is. The mask must form a valid prefix, or value() throws.
Prefix prefix(const std::string& sMask) {
  return parseMessage(":" + sMask + " PRIVMSG me :x")->prefix.value();
}

// A receiver continuing a cut copy as clients do, on a thread of its own: it takes what comes on
// the socket and acknowledges, after each piece, the count from the file's start (32 bits).
std::future<std::string> resumedReceiver(std::function<void(asio::ip::tcp::socket&)> link,
                                         std::uint64_t nPosition, std::uint64_t nSize) {
  // The future comes from std::async, so its destructor waits for the thread. What the link
  // function refers to must therefore be declared before the future in a test, so that it is still
  // alive while the thread ends.
  return std::async(std::launch::async, [link = std::move(link), nPosition, nSize] {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    link(socket);
    std::string sData;
    char buffer[8192];
    // Ends when position and data together reach the file's size, or at the first read error. A
    // transfer cut short thus returns fewer bytes, and the caller's comparison of the content
    // fails.
    while (nPosition + sData.size() < nSize) {
      std::error_code error;
      const std::size_t nRead = socket.read_some(asio::buffer(buffer), error);
      if (error) break;
      sData.append(buffer, nRead);
      // The count goes out in network byte order and wraps at 4 GiB. If the first read after
      // position 40000 brings 8192 bytes, the count is 48192, sent as 00 00 BC 40.
      const auto nCount = static_cast<std::uint32_t>(nPosition + sData.size());
      const unsigned char ack[4] = {
          static_cast<unsigned char>(nCount >> 24), static_cast<unsigned char>(nCount >> 16),
          static_cast<unsigned char>(nCount >> 8), static_cast<unsigned char>(nCount)};
      asio::write(socket, asio::buffer(ack), error);
    }
    return sData;
  });
}

// Runs a DccManager over real loopback sockets and records its three outlets: the console text in
// m_output, CTCPs to other users in m_ctcps, and lines for the server in m_lines. Asynchronous
// work moves only while a test runs m_io, through runUntil or settle, so a test decides when the
// manager gets to act on what has arrived.
class DccManagerTest : public ::testing::Test {
 protected:
  // Each call replaces the manager, so a reference from an earlier call dangles afterwards. Tests
  // that loop over cases call it once per case, so that requests and transfers of one case cannot
  // count in the next. The recorded output is not cleared here; the tests do that themselves.
  DccManager& manager(hosts::TransferLimits limits = {}, const std::string& sListen = "127.0.0.1",
                      const std::string& sLocal = "127.0.0.1") {
    DccSettings settings;
    settings.sListenAddress = sListen;
    settings.receivedFolder = received();
    settings.limits = limits;
    m_manager = std::make_unique<DccManager>(
        m_io, settings, m_console,
        [this](const std::string& sNick, const std::string& sCtcp) {
          m_ctcps.push_back(sNick + " " + sCtcp);
        },
        [this](const std::string& sLine) { m_lines.push_back(sLine); },
        [sLocal] { return asio::ip::make_address(sLocal); });
    return *m_manager;
  }
  void reply(const std::string& sLine) { m_manager->handleReply(*parseMessage(sLine)); }
  /// A DCC SEND offer to the port of a listener that takes the connection.
  void offer(const std::string& sMask, const std::string& sAccount, std::uint64_t nSize,
             const std::string& sName = "photo.bin") {
    m_manager->handleDcc(prefix(sMask), sAccount,
                         "SEND " + sName + " 2130706433 " +
                             std::to_string(m_listener.local_endpoint().port()) + " " +
                             std::to_string(nSize));
  }
  std::string console() const { return m_output.str(); }
  std::filesystem::path received() const { return m_folder / "received"; }
  // The error code keeps a received folder that does not exist yet from throwing; it gives an
  // empty list. The directory order is unspecified, so the tests compare the result only where at
  // most one name is expected.
  std::vector<std::string> receivedNames() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(received(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  /// Lets posted work (a transfer leaving the count) run.
  void settle() {
    // The condition never holds, so this runs handlers for the full 100 ms, and the false it
    // returns means nothing.
    runUntil(
        m_io, [] { return false; }, 100ms);
  }

  // Members are destroyed in reverse order, so the manager goes first, while the io_context, the
  // folder and the console it uses still exist.
  asio::io_context m_io;
  hosts::testing::TempFolder m_folder;
  std::ostringstream m_output;
  hosts::Console m_console{m_output, false};
  std::vector<std::string> m_ctcps;
  std::vector<std::string> m_lines;
  // Port 0 lets the system pick a free port. The acceptor listens from construction on, so a
  // connection to it can be made even when a test has no accept pending.
  asio::ip::tcp::acceptor m_listener{m_io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::unique_ptr<DccManager> m_manager;
};

TEST_F(DccManagerTest, AnOfferIsTakenOnlyFromTheUserTheRequestReached) {
  struct Case {
    const char* pName;
    std::vector<std::string> replies;  // what the server answered the lookup, then anything else
    std::string sSender;
    std::string sAccount;
    std::string sConsole;  // what the console says
    bool bTaken;
  };
  // Numeric 311 carries the nick, user and host found by the lookup, 330 the account, 401 says
  // that the nick is not there, and 318 ends the answer.
  const std::string kWhois = ":srv 311 me bob ~bob 10.0.0.1 * :Bob";
  const std::string kEnd = ":srv 318 me bob :End of WHOIS list";
  // The cases fix which evidence counts. Once the lookup named an account, the account decides: it
  // is taken from another host, and the right mask under a different account is refused. Without
  // an account in the lookup the whole mask decides, even if the sender has logged in since. A
  // nick change by the asked user carries the request along, and a lookup that has not reached its
  // 318 admits nothing yet.
  const Case kCases[] = {
      {"the user asked", {kWhois, kEnd}, "bob!~bob@10.0.0.1", "", "", true},
      {"another host took the nick",
       {kWhois, kEnd},
       "bob!~bob@10.0.0.66",
       "",
       "refused \"photo.bin\" from bob: no file was asked of bob!~bob@10.0.0.66",
       false},
      {"the nick was not online",
       {":srv 401 me bob :No such nick", kEnd},
       "bob!~bob@10.0.0.1",
       "",
       "bob is not on the network: no file will be taken for that request",
       false},
      {"the account asked, from anywhere",
       {kWhois, ":srv 330 me bob bobacct :is logged in as", kEnd},
       "bob!~other@192.0.2.7",
       "bobacct",
       "",
       true},
      {"another account under the nick",
       {kWhois, ":srv 330 me bob bobacct :is logged in as", kEnd},
       "bob!~bob@10.0.0.1",
       "mallory",
       "no file was asked of account mallory",
       false},
      {"logged in since it was asked", {kWhois, kEnd}, "bob!~bob@10.0.0.1", "bobacct", "", true},
      {"the user changed its nick",
       {kWhois, kEnd, ":bob!~bob@10.0.0.1 NICK robert"},
       "robert!~bob@10.0.0.1",
       "",
       "",
       true},
      {"a request still waiting for its lookup", {kWhois}, "bob!~bob@10.0.0.1", "", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pName);
    DccManager& dcc = manager();
    m_output.str("");
    m_lines.clear();
    dcc.expectFileFrom("bob");
    EXPECT_EQ(m_lines, std::vector<std::string>{"WHOIS bob"});
    for (const std::string& sLine : c.replies) {
      const IrcMessage message = *parseMessage(sLine);
      // A nick change is no reply to a lookup, so it goes to followNick, as a host would pass it
      // on. The other lines must be claimed by handleReply, which shows that the manager
      // recognised its own lookup.
      if (message.sCommand == "NICK") {
        dcc.followNick(*message.prefix, message.param(0));
      } else {
        EXPECT_TRUE(dcc.handleReply(message)) << sLine;
      }
    }
    offer(c.sSender, c.sAccount, 1000);
    EXPECT_EQ(dcc.runningTransfers(), c.bTaken ? 1u : 0u) << console();
    EXPECT_NE(console().find(c.sConsole), std::string::npos) << console();
    // One file per request: the same offer again is refused.
    offer(c.sSender, c.sAccount, 1000);
    // The count is the same as after the first offer: a taken offer used up the request, so the
    // repeat does not raise it to 2, and a refused one stays at 0.
    EXPECT_EQ(dcc.runningTransfers(), c.bTaken ? 1u : 0u) << console();
    // The transfer is cut before the sender has written a byte, so neither a file nor a partial
    // copy may be left in the folder.
    dcc.cancelAll("the test is over");
    settle();
    EXPECT_TRUE(receivedNames().empty());
  }
}

TEST_F(DccManagerTest, RepliesToNobodysLookupAreLeftToTheHost) {
  // No expectFileFrom precedes the replies, so the manager has no lookup open. Returning false
  // leaves the line to the caller, and the silent console shows that nothing was done with it.
  manager();
  EXPECT_FALSE(m_manager->handleReply(*parseMessage(":srv 401 me ghost :No such nick")));
  EXPECT_FALSE(m_manager->handleReply(*parseMessage(":srv 311 me bob ~bob h * :Bob")));
  EXPECT_EQ(console(), "");
}

TEST_F(DccManagerTest, OffersOverTheLimitOrTheFreeSpaceAreRefusedBeforeConnecting) {
  struct Case {
    std::uint64_t nSize;
    std::uint64_t nLimit;
    std::string sConsole;  // empty: taken
  };
  // The last two cases set the limit to the largest 64-bit value, so the limit cannot refuse them
  // and the check of the free space has to. Their sizes are 2^62 and 2^64 - 1 bytes; anything
  // added to the latter would wrap round to a small number.
  const Case kCases[] = {
      {1000, kGiB, ""},
      // Cut to 32 bits, 5 GiB would be exactly the limit and 4 GiB + 1 a single byte.
      {5 * kGiB, kGiB, "5.0 GiB is over the limit of 1.0 GiB (--max-download-mib)"},
      {4 * kGiB + 1, 1 << 20, "4.0 GiB is over the limit of 1.0 MiB (--max-download-mib)"},
      {std::uint64_t{4} << 60, ~std::uint64_t{0}, "is more than the free space in "},
      {~std::uint64_t{0}, ~std::uint64_t{0}, "is more than the free space in "},
  };
  // Declared outside the loop, as is the peer, because a handler that refers to them may still run
  // in the settle at the end of a case.
  bool bConnected = false;
  asio::ip::tcp::socket peer(m_io);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nSize);
    hosts::TransferLimits limits;
    limits.nMaxDownload = c.nLimit;
    DccManager& dcc = manager(limits);
    m_output.str("");
    dcc.expectFileFrom("bob");
    reply(":srv 311 me bob ~bob 10.0.0.1 * :Bob");
    reply(":srv 318 me bob :End of WHOIS list");
    m_listener.async_accept(peer, [&](std::error_code error) { bConnected = !error; });
    offer("bob!~bob@10.0.0.1", "", c.nSize);
    // A taken offer ends the wait as soon as it connects. A refused one uses up the 300 ms, which
    // is the evidence that no connection was tried.
    runUntil(
        m_io, [&] { return bConnected; }, 300ms);
    EXPECT_EQ(bConnected, c.sConsole.empty()) << console();
    EXPECT_NE(console().find(c.sConsole), std::string::npos) << console();
    dcc.cancelAll("the test is over");
    // A refused offer leaves its accept pending. Cancelling it and running the handler in settle
    // keeps it from taking the next case's connection, and the peer is closed because async_accept
    // needs a socket that is not open.
    m_listener.cancel();
    settle();
    std::error_code ignored;
    peer.close(ignored);
    bConnected = false;
    EXPECT_TRUE(receivedNames().empty());
  }
}

TEST_F(DccManagerTest, BeyondTheTransfersAtOnceOffersAndRequestsAreRefused) {
  hosts::TransferLimits limits;
  // One count covers both directions, so the file offered to carol also blocks the one that bob
  // was asked for.
  limits.nMaxTransfers = 1;
  DccManager& dcc = manager(limits);
  m_folder.write("share/a.txt", "a");
  const std::string sFile = (m_folder / "share/a.txt").string();
  // Nobody has connected yet: an offer takes its slot from the moment it is made.
  EXPECT_EQ(dcc.offerFile("carol", sFile, {}), DccManager::Offered::Yes);
  EXPECT_EQ(dcc.offerFile("dave", sFile, {}), DccManager::Offered::Busy);
  EXPECT_NE(console().find("DCC: not offering a.txt to dave: the limit of 1 transfers at once is "
                           "reached (--max-transfers)"),
            std::string::npos)
      << console();
  dcc.expectFileFrom("bob");
  reply(":srv 311 me bob ~bob 10.0.0.1 * :Bob");
  reply(":srv 318 me bob :End of WHOIS list");
  // The request and the lookup are in order here, so the limit is the one reason left to refuse.
  offer("bob!~bob@10.0.0.1", "", 1000);
  EXPECT_NE(console().find("refused \"photo.bin\" from bob: the limit of 1 transfers at once"),
            std::string::npos)
      << console();
  EXPECT_EQ(dcc.runningTransfers(), 1u);

  // The slot is free again once the offer ends, and the console says why it ended.
  dcc.cancelAll("the host is closing");
  EXPECT_NE(console().find("DCC: sending failed to carol: a.txt: the host is closing"),
            std::string::npos)
      << console();
  // The cancelled transfer leaves the count in posted work, so the slot becomes free only after
  // the handlers have run.
  settle();
  EXPECT_EQ(dcc.offerFile("dave", sFile, {}), DccManager::Offered::Yes);
}

TEST_F(DccManagerTest, AnAskedFileArrivesWholeAndACutOneIsKeptHiddenForTheSameSender) {
  DccManager& dcc = manager();
  const std::string sContent(200000, 'p');
  // The nick stays bob while the host varies, which lets a later step pose as a different sender
  // under the same nick.
  const auto ask = [&](const std::string& sHost) {
    dcc.expectFileFrom("bob");
    reply(":srv 311 me bob ~bob " + sHost + " * :Bob");
    reply(":srv 318 me bob :End of WHOIS list");
  };
  const auto connected = [&](asio::ip::tcp::socket& peer) {
    bool bAccepted = false;
    m_listener.async_accept(peer, [&](std::error_code error) { bAccepted = !error; });
    return runUntil(m_io, [&] { return bAccepted; });
  };
  // Unfinished copies are told from finished files by the prefix of their names.
  const auto partials = [&] {
    std::vector<std::string> names;
    for (const std::string& sName : receivedNames()) {
      if (sName.starts_with(".velmora-partial-")) names.push_back(sName);
    }
    return names;
  };
  // The whole copy comes first, so photo.bin already exists when the cut one is resumed further
  // down. That is why the resumed file ends up as "photo (1).bin".
  for (const bool bCut : {false, true}) {
    SCOPED_TRACE(bCut ? "cut" : "whole");
    m_output.str("");
    ask("10.0.0.1");
    // The offered name climbs out of the folder. Only its last part may be used, which the names
    // checked below confirm.
    offer("bob!~bob@10.0.0.1", "", sContent.size(), "../../photo.bin");
    asio::ip::tcp::socket peer(m_io);
    ASSERT_TRUE(connected(peer));
    // This write blocks while m_io stands still, so the manager reads nothing meanwhile and the
    // socket buffers must hold everything. Much larger content could hang the test here.
    asio::write(peer, asio::buffer(bCut ? sContent.substr(0, 5000) : sContent));
    if (bCut) {
      // Gives the manager time to receive the 5000 bytes before the cut; the size of the partial
      // copy is checked later.
      runUntil(
          m_io, [] { return false; }, 200ms);
      dcc.cancelAll("the host is closing");
      EXPECT_NE(console().find("DCC: receiving failed from bob: photo.bin: the host is closing"),
                std::string::npos)
          << console();
    } else {
      peer.shutdown(asio::ip::tcp::socket::shutdown_send);
      ASSERT_TRUE(runUntil(m_io, [&] { return console().find("saved as") != std::string::npos; }));
      // The list must hold this one name, so it also shows that no partial copy stays beside a
      // finished file.
      EXPECT_EQ(receivedNames(), std::vector<std::string>{"photo.bin"});
      EXPECT_EQ(m_folder.read(received() / "photo.bin"), sContent);
      hosts::Sha256 digest;
      digest.update(sContent);
      EXPECT_NE(console().find("(sha256 " + digest.finalHex() + ") from bob: photo.bin saved as"),
                std::string::npos)
          << console();
    }
    settle();
  }
  // What arrived of the cut copy waits, owner-only, under a hidden name beside the whole one.
  ASSERT_EQ(partials().size(), 1u) << ::testing::PrintToString(receivedNames());
  const std::filesystem::path partial = received() / partials().front();
  EXPECT_EQ(m_folder.read(partial), sContent.substr(0, 5000));
  // Masked with perms::all so that only the read, write and execute bits are compared.
  EXPECT_EQ(std::filesystem::status(partial).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The same name and size from somebody else, or another size from the same sender, start
  // from the beginning, and a cut before any byte leaves nothing new.
  struct Other {
    const char* pName;
    std::string sHost;
    std::uint64_t nSize;
  };
  // Each case changes one thing, the host or the size (200001 instead of 200000), so each must
  // count by itself in matching a partial copy to an offer.
  for (const Other& other : {Other{"another sender", "10.0.0.66", sContent.size()},
                             Other{"another size", "10.0.0.1", sContent.size() + 1}}) {
    SCOPED_TRACE(other.pName);
    m_ctcps.clear();
    ask(other.sHost);
    offer("bob!~bob@" + other.sHost, "", other.nSize, "photo.bin");
    asio::ip::tcp::socket peer(m_io);
    EXPECT_TRUE(connected(peer)) << "connected at once, not asked to resume";
    // A resume would have been asked for by a CTCP, so an empty list shows that the offer was
    // taken from its start. The streamed front() is evaluated only when the check fails, when the
    // list has an entry.
    EXPECT_TRUE(m_ctcps.empty()) << m_ctcps.front();
    dcc.cancelAll("the test is over");
    settle();
    EXPECT_EQ(partials().size(), 1u) << ::testing::PrintToString(receivedNames());
  }

  // The same sender offers the same file again: it is asked to resume, nothing connects before
  // it agrees, and then only the rest comes; the whole file is linked into place.
  m_output.str("");
  m_ctcps.clear();
  ask("10.0.0.1");
  offer("bob!~bob@10.0.0.1", "", sContent.size(), "photo.bin");
  const std::string sPort = std::to_string(m_listener.local_endpoint().port());
  // The literal is split after \x01 because a hex escape takes every hex digit that follows: in
  // "\x01DCC" the letters D, C and C would become part of the escape. The port tells the sender
  // which offer is meant, and 5000 is the length of the partial copy.
  EXPECT_EQ(m_ctcps, std::vector<std::string>{"bob \x01"
                                              "DCC RESUME photo.bin " +
                                              sPort + " 5000\x01"});
  asio::ip::tcp::socket peer(m_io);
  bool bAccepted = false;
  m_listener.async_accept(peer, [&](std::error_code error) { bAccepted = !error; });
  settle();
  EXPECT_FALSE(bAccepted) << "connected before the sender agreed";
  // Each wrong answer differs from the right one in a single respect, the sender or the position.
  // Neither may start the transfer or use up the open question, since the correct answer must
  // still work afterwards.
  dcc.handleDcc(prefix("mallory!~m@10.0.0.9"), "", "ACCEPT photo.bin " + sPort + " 5000");
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "", "ACCEPT photo.bin " + sPort + " 4000");
  settle();
  EXPECT_FALSE(bAccepted) << "an answer from another user, or for another position, counts";
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "", "ACCEPT photo.bin " + sPort + " 5000");
  ASSERT_TRUE(runUntil(m_io, [&] { return bAccepted; }));
  // Sends the remaining 195000 bytes and none of the first 5000, so the final content is right
  // only if the kept part is used.
  asio::write(peer, asio::buffer(sContent.substr(5000)));
  unsigned char ack[4];
  bool bAcknowledged = false;
  // Read asynchronously because the manager that sends the acknowledgement runs on this same
  // thread; a blocking read would wait for work that cannot happen.
  asio::async_read(peer, asio::buffer(ack),
                   [&](std::error_code error, std::size_t) { bAcknowledged = !error; });
  ASSERT_TRUE(runUntil(m_io, [&] { return bAcknowledged; }));
  // How much the first acknowledgement covers depends on how the data arrives, so only the lower
  // bound is checked.
  EXPECT_GE((ack[0] << 24 | ack[1] << 16 | ack[2] << 8 | ack[3]), 5000) << "counted from the start";
  peer.shutdown(asio::ip::tcp::socket::shutdown_send);
  ASSERT_TRUE(runUntil(m_io, [&] { return console().find("saved as") != std::string::npos; }))
      << console();
  hosts::Sha256 digest;
  digest.update(sContent);
  // The digest is that of the whole file, so the manager must include the 5000 bytes kept from the
  // earlier transfer as well as the new ones.
  EXPECT_NE(console().find("(sha256 " + digest.finalHex() +
                           ", resumed from byte 5000) from bob: "
                           "photo.bin saved as " +
                           (received() / "photo (1).bin").string()),
            std::string::npos)
      << console();
  EXPECT_EQ(m_folder.read(received() / "photo (1).bin"), sContent);
  EXPECT_EQ(m_folder.read(received() / "photo.bin"), sContent) << "the first copy is left alone";
  EXPECT_TRUE(partials().empty()) << ::testing::PrintToString(receivedNames());
  settle();
}

TEST_F(DccManagerTest, OnlyAResumeOfAnOpenOfferToTheSameContactIsAccepted) {
  DccManager& dcc = manager();
  // The bytes vary with their position, so data sent from a wrong offset shows in the comparison.
  // Byte 0 is 0 and byte 1 is 7; the i / 251 term keeps the pattern from simply repeating every
  // 256 bytes, so byte 256 is 1.
  const std::string sContent = [] {
    std::string sBytes(100000, '\0');
    for (std::size_t i = 0; i < sBytes.size(); ++i) sBytes[i] = static_cast<char>(i * 7 + i / 251);
    return sBytes;
  }();
  m_folder.write("share/file.bin", sContent);
  const std::string sFile = (m_folder / "share/file.bin").string();
  DccOffer active, passive;
  ASSERT_EQ(dcc.offerFile("bob", sFile, [&](const DccOffer& o) { active = o; }),
            DccManager::Offered::Yes);
  // The switch affects offers made after it. The first offer keeps its listening port and is named
  // by that, while the second has port 0 and is named by its token.
  dcc.setPassive(true);
  ASSERT_EQ(dcc.offerFile("bob", sFile, [&](const DccOffer& o) { passive = o; }),
            DccManager::Offered::Yes);
  dcc.setPassive(false);
  const std::string sPort = std::to_string(active.nPort);
  // The test's own listener holds this port, so no offer of the manager can be using it.
  const std::string sUnused = std::to_string(m_listener.local_endpoint().port());

  struct Case {
    const char* pName;
    std::string sSender;
    std::string sArguments;
    std::string sConsole;
  };
  // 100001 is one byte beyond the file. 4295067296 is 2^32 + 100000: cut to 32 bits it would be
  // 100000, which is not beyond the end, so the position has to be compared in full. The cases
  // with mallory name a port or token that is valid, which must not be enough without the right
  // contact.
  const Case kCases[] = {
      {"past the end", "bob", "RESUME file.bin " + sPort + " 100001",
       "refused to resume \"file.bin\" for bob: position 100001 is past the end (100000 bytes)"},
      {"past 4 GiB", "bob", "RESUME file.bin " + sPort + " 4295067296", "is past the end"},
      {"negative", "bob", "RESUME file.bin " + sPort + " -5", "ignored \"RESUME file.bin"},
      {"not a number", "bob", "RESUME file.bin " + sPort + " 12ab", "ignored \"RESUME file.bin"},
      {"no position", "bob", "RESUME file.bin " + sPort, "ignored \"RESUME file.bin"},
      {"an offer never made", "bob", "RESUME file.bin " + sUnused + " 10",
       "refused to resume \"file.bin\" for bob: no such offer is open to bob"},
      {"another contact's offer", "mallory", "RESUME file.bin " + sPort + " 10",
       "no such offer is open to mallory"},
      {"another contact's passive offer", "mallory", "RESUME file.bin 0 10 " + passive.sToken,
       "no such offer is open to mallory"},
      {"a passive offer never made", "bob", "RESUME file.bin 0 10 1", "no such offer is open"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pName);
    m_output.str("");
    m_ctcps.clear();
    dcc.handleDcc(prefix(c.sSender + "!~u@10.0.0.1"), "", c.sArguments);
    EXPECT_TRUE(m_ctcps.empty()) << m_ctcps.front();
    EXPECT_NE(console().find(c.sConsole), std::string::npos) << console();
    // A refused or unreadable resume must not disturb the offers, because the next cases and the
    // accepted resumes below still use both.
    EXPECT_EQ(dcc.runningTransfers(), 2u) << "both offers stay open";
  }

  // The contact's own resume of each offer is accepted and the rest of the file follows: the
  // active offer connected to, the passive one by the answer that names where it listens.
  m_ctcps.clear();
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "", "RESUME file.bin " + sPort + " 40000");
  // The name comes in quotes here and without them above; both must be understood, and the answer
  // repeats the plain name.
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "", "RESUME \"file.bin\" 0 4321 " + passive.sToken);
  EXPECT_EQ(m_ctcps, (std::vector<std::string>{"bob \x01"
                                               "DCC ACCEPT file.bin " +
                                                   sPort + " 40000\x01",
                                               "bob \x01"
                                               "DCC ACCEPT file.bin 0 4321 " +
                                                   passive.sToken + "\x01"}));
  const asio::ip::tcp::endpoint activeEnd(asio::ip::make_address("127.0.0.1"), active.nPort);
  // Connects to the port of the active offer and continues from byte 40000, while this thread goes
  // on to run the manager.
  auto activeCopy = resumedReceiver(
      [&](asio::ip::tcp::socket& socket) { socket.connect(activeEnd); }, 40000, sContent.size());
  std::promise<void> listening;
  asio::io_context listenIo;
  // The listener has an io_context of its own, which is never run: the receiver's thread uses it
  // with a blocking accept. It listens before the manager is told the port, so the connection
  // cannot come too early.
  asio::ip::tcp::acceptor listener(listenIo, {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t nListenPort = listener.local_endpoint().port();
  auto passiveCopy = resumedReceiver(
      [&](asio::ip::tcp::socket& socket) {
        asio::ip::tcp::socket accepted = listener.accept();
        socket = std::move(accepted);
      },
      4321, sContent.size());
  // The contact answers a passive offer with a SEND of its own that names where it listens and
  // repeats the token, by which the manager finds the offer.
  dcc.handleDcc(
      prefix("bob!~bob@10.0.0.1"), "",
      "SEND file.bin 2130706433 " + std::to_string(nListenPort) + " 100000 " + passive.sToken);
  ASSERT_TRUE(runUntil(m_io, [&] {
    // Both lines give the size of the whole file, 100000 / 1024 = 97.7 KiB, and not the part that
    // was sent; for the active copy that part would be 58.6 KiB.
    return console().find("sent 97.7 KiB to bob: file.bin (resumed from byte 40000)") !=
               std::string::npos &&
           console().find("sent 97.7 KiB to bob: file.bin (resumed from byte 4321)") !=
               std::string::npos;
  })) << console();
  // Waits for the receiver's thread and compares just the tail, which proves where sending began.
  EXPECT_EQ(activeCopy.get(), sContent.substr(40000));
  EXPECT_EQ(passiveCopy.get(), sContent.substr(4321));
}

TEST_F(DccManagerTest, AResumeAfterTheTransferStartedIsRefused) {
  DccManager& dcc = manager();
  m_folder.write("share/file.bin", std::string(300000, 'f'));
  DccOffer active;
  ASSERT_EQ(dcc.offerFile("bob", (m_folder / "share/file.bin").string(),
                          [&](const DccOffer& o) { active = o; }),
            DccManager::Offered::Yes);
  asio::ip::tcp::socket peer(m_io);
  bool bConnected = false;
  peer.async_connect({asio::ip::make_address("127.0.0.1"), active.nPort},
                     [&](std::error_code error) { bConnected = !error; });
  ASSERT_TRUE(runUntil(m_io, [&] { return bConnected; }));
  // The peer's connect can complete before the manager has handled its accept. Running the
  // handlers longer lets the transfer start, without which the resume would still be in time.
  settle();
  m_ctcps.clear();
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "",
                "RESUME file.bin " + std::to_string(active.nPort) + " 1000");
  // No ACCEPT may go out: bytes from the start of the file are already on their way, and a
  // receiver that was told 1000 would put them in the wrong place.
  EXPECT_TRUE(m_ctcps.empty());
  EXPECT_NE(console().find("position 1000 comes after the transfer started"), std::string::npos)
      << console();
  dcc.cancelAll("the test is over");
  settle();
}

TEST_F(DccManagerTest, OffersNameTheIpv6AddressAsTextAndAreTakenThere) {
  m_folder.write("share/file.bin", "sent over IPv6");
  struct Case {
    const char* pListen;  // --dcc-listen, or empty for the link's local address
    const char* pLocal;   // the local address of the link to the server
    const char* pNamed;   // what the offer names
  };
  // A listen address that is given is named itself, except "::", which stands for every address
  // and cannot be connected to from elsewhere, so the link's local address is named. An IPv4
  // address mapped into IPv6 is named in the decimal IPv4 form, not as text.
  const Case kCases[] = {{"::1", "127.0.0.1", "::1"},
                         {"", "::1", "::1"},
                         {"", "::ffff:127.0.0.1", "2130706433"},
                         {"::", "::1", "::1"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pListen) + " / " + c.pLocal);
    DccManager& dcc = manager({}, c.pListen, c.pLocal);
    m_ctcps.clear();
    DccOffer offer;
    ASSERT_EQ(dcc.offerFile("bob", (m_folder / "share/file.bin").string(),
                            [&](const DccOffer& o) { offer = o; }),
              DccManager::Offered::Yes)
        << console();
    // The 14 at the end is the length of "sent over IPv6".
    EXPECT_EQ(m_ctcps, std::vector<std::string>{"bob \x01"
                                                "DCC SEND file.bin " +
                                                std::string(c.pNamed) + " " +
                                                std::to_string(offer.nPort) + " 14\x01"});
    // Turns the named field back into an address, so the connection goes where a real receiver of
    // this offer would go.
    const auto address = asio::ip::make_address(addressFromDccField(c.pNamed));
    auto copy = resumedReceiver(
        [&](asio::ip::tcp::socket& socket) {
          socket.connect({address, offer.nPort});
        },
        0, 14);
    ASSERT_TRUE(runUntil(m_io, [&] {
      return console().find("sent 14 B to bob: file.bin") != std::string::npos;
    })) << console();
    EXPECT_EQ(copy.get(), "sent over IPv6");
    // Each case waits for the same console text, so the old line has to go or the next wait would
    // end at once.
    m_output.str("");
    settle();
  }
}

TEST_F(DccManagerTest, ACutPassiveReceiveIsResumedByTheOffersToken) {
  DccManager& dcc = manager();
  const std::string sContent(90000, 'q');
  const auto askAndOffer = [&](const std::string& sToken) {
    m_ctcps.clear();
    dcc.expectFileFrom("bob");
    reply(":srv 311 me bob ~bob 10.0.0.1 * :Bob");
    reply(":srv 318 me bob :End of WHOIS list");
    // Port 0 makes the offer passive: the sender cannot be connected to and waits for an answer
    // that carries its token.
    dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "",
                  "SEND photo.bin 2130706433 0 " + std::to_string(sContent.size()) + " " + sToken);
  };
  // The answer to a passive offer names where we listen; the sender connects there.
  const auto connectToAnswer = [&](asio::ip::tcp::socket& peer) {
    // Exactly one CTCP must have been sent since the list was last cleared. parseDccSend takes
    // what follows "DCC ", so the nick and the opening frame are skipped.
    EXPECT_EQ(m_ctcps.size(), 1u);
    if (m_ctcps.empty()) return false;
    const auto answer = parseDccSend(m_ctcps.back().substr(m_ctcps.back().find("DCC ") + 4));
    if (!answer) return false;
    bool bConnected = false;
    peer.async_connect({asio::ip::make_address(answer->sAddress), answer->nPort},
                       [&](std::error_code error) { bConnected = !error; });
    return runUntil(m_io, [&] { return bConnected; });
  };

  askAndOffer("11");
  asio::ip::tcp::socket first(m_io);
  ASSERT_TRUE(connectToAnswer(first));
  // A third of the 90000 bytes arrives before the cut, so 30000 is the position to resume from.
  asio::write(first, asio::buffer(sContent.substr(0, 30000)));
  runUntil(
      m_io, [] { return false; }, 200ms);
  dcc.cancelAll("the host is closing");
  settle();

  // The repeated offer has a new token. The resume must name 22, with port 0, since passive offers
  // have no port to tell them apart.
  askAndOffer("22");
  EXPECT_EQ(m_ctcps, std::vector<std::string>{"bob \x01"
                                              "DCC RESUME photo.bin 0 30000 22\x01"});
  // Removes the RESUME, so that the check after the wrong answer and the count in connectToAnswer
  // see only what follows.
  m_ctcps.clear();
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "", "ACCEPT photo.bin 0 30000 11");
  EXPECT_TRUE(m_ctcps.empty()) << "an answer naming another offer's token counts for nothing";
  // Agreement on the position comes first; only then does the manager open its listener and send
  // the answer that names it.
  dcc.handleDcc(prefix("bob!~bob@10.0.0.1"), "", "ACCEPT photo.bin 0 30000 22");
  asio::ip::tcp::socket second(m_io);
  ASSERT_TRUE(connectToAnswer(second));
  asio::write(second, asio::buffer(sContent.substr(30000)));
  second.shutdown(asio::ip::tcp::socket::shutdown_send);
  ASSERT_TRUE(runUntil(m_io, [&] { return console().find("saved as") != std::string::npos; }))
      << console();
  EXPECT_NE(console().find("resumed from byte 30000) from bob: photo.bin"), std::string::npos)
      << console();
  // The first copy never became a finished file, so the name is still free, and the partial copy
  // must be gone.
  EXPECT_EQ(receivedNames(), std::vector<std::string>{"photo.bin"});
  EXPECT_EQ(m_folder.read(received() / "photo.bin"), sContent);
  settle();
}

}  // namespace
}  // namespace velmora::irc
