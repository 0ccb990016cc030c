// The connection against a scripted IRC server on loopback: registration with a taken nick,
// capability negotiation, PING, pacing, a link that drops or falls silent, and lines that wait
// for the next registration.
#include <gtest/gtest.h>

#include <set>

#include "AsioTestSupport.h"
#include "hosts/irc/IrcConnection.h"
#include "hosts/irc/OutgoingText.h"

namespace velmora::irc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::runUntil;

// A tiny IRC server: it registers clients the way servers do and records every line.
class FakeIrcServer {
 public:
  // State of one accepted link. Nick, USER and capability negotiation are tracked apart, because
  // answer() sends the welcome only when all three allow it.
  struct Client {
    explicit Client(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    // Bytes received but not yet consumed. One read may bring several lines, so the rest stays
    // here for the next round.
    std::string sBuffer;
    std::vector<std::string> lines;
    // Arrival times, filled together with lines: times[i] belongs to lines[i], which the pacing
    // test relies on.
    std::vector<Clock::time_point> times;
    std::string sNick;
    bool bUser = false;
    bool bCapOpen = false;
    bool bWelcomed = false;
    bool bOpen = true;
  };

  // Port 0 lets the system pick a free port, so tests can run side by side. The port() method
  // reads back the one that was chosen.
  explicit FakeIrcServer(asio::io_context& io)
      : m_io(io), m_acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    acceptNext();
  }

  std::string port() const { return std::to_string(m_acceptor.local_endpoint().port()); }

  void send(Client& client, const std::string& sLine) {
    // The write finishes after this function has returned, so the text lives in a shared pointer
    // that the completion handler holds. A local string would be gone while the socket still reads
    // from it.
    auto text = std::make_shared<std::string>(sLine + "\r\n");
    asio::async_write(client.socket, asio::buffer(*text), [text](std::error_code, std::size_t) {});
  }
  void close(Client& client) {
    // The flag goes down before the socket closes, so a read that completes afterwards is dropped
    // instead of being recorded and answered.
    client.bOpen = false;
    std::error_code ignored;
    client.socket.close(ignored);
  }
  /// Lines of a client that begin with a text.
  static std::vector<std::string> linesStarting(const Client& client, const std::string& sStart) {
    // The matches keep their order of arrival, so tests can compare whole sequences and not just
    // the presence of a line.
    std::vector<std::string> found;
    for (const auto& sLine : client.lines) {
      if (sLine.starts_with(sStart)) found.push_back(sLine);
    }
    return found;
  }

  // Clients in order of acceptance. The pending read holds its own reference, so clearing this
  // list does not destroy a live link; it makes the next accepted one index 0.
  std::vector<std::shared_ptr<Client>> clients;
  std::set<std::string> takenNicks;
  std::string sCapabilities = "multi-prefix";
  std::string sWelcomeHost = "127.0.0.1";
  bool bAnswerPings = true;
  // SASL: the one response that signs in, and the words of a failure; services free a nick
  // asked for by REGAIN when bRegainFrees.
  std::string sSaslResponse = "AUTHENTICATE AGFsaWNlAHNlY3JldA==";  // "\0alice\0secret"
  std::string sSaslFailure = "SASL authentication failed";
  bool bRegainFrees = true;

 private:
  void acceptNext() {
    // The socket must exist before the accept starts, so the client is made first and enters the
    // list only once a link has arrived.
    auto client = std::make_shared<Client>(m_io);
    m_acceptor.async_accept(client->socket, [this, client](std::error_code error) {
      // An error, such as the cancelled accept when the acceptor goes away, ends the chain;
      // otherwise the handler starts the next accept and reconnecting hosts are taken as well.
      if (error) return;
      clients.push_back(client);
      readNext(client);
      acceptNext();
    });
  }

  void readNext(const std::shared_ptr<Client>& client) {
    asio::async_read_until(client->socket, asio::dynamic_buffer(client->sBuffer), "\r\n",
                           [this, client](std::error_code error, std::size_t n) {
                             if (error || !client->bOpen) return;
                             // n counts up to and including the line ending. For "NICK
                             // velmora\r\n" it is 14, so 12 characters form the line and all 14
                             // leave the buffer; anything after them stays.
                             const std::string sLine = client->sBuffer.substr(0, n - 2);
                             client->sBuffer.erase(0, n);
                             // The line is recorded before it is answered, so a test that sees the
                             // effect of an answer also finds the line that caused it.
                             client->lines.push_back(sLine);
                             client->times.push_back(Clock::now());
                             answer(*client, sLine);
                             // The next read starts only after the answer, which keeps the lines
                             // of one client in order and a single read pending on its buffer.
                             readNext(client);
                           });
  }

  void answer(Client& client, const std::string& sLine) {
    const auto message = parseMessage(sLine);
    // A line that does not parse gets no answer, but readNext() has already recorded it.
    if (!message) return;
    const std::string& sCommand = message->sCommand;
    if (sCommand == "CAP" && message->param(0) == "LS") {
      // Opening the negotiation holds back the welcome until CAP END, even if NICK and USER have
      // both arrived.
      client.bCapOpen = true;
      send(client, ":fake.server CAP * LS :" + sCapabilities);
    } else if (sCommand == "CAP" && message->param(0) == "REQ") {
      // Whatever is requested is acknowledged unchecked, so the tests judge the host by the REQ
      // line it sent.
      send(client, ":fake.server CAP * ACK :" + message->param(1));
    } else if (sCommand == "CAP" && message->param(0) == "END") {
      client.bCapOpen = false;
    } else if (sCommand == "NICK") {
      // After a refusal sNick stays as it was. At registration that means empty, so no welcome
      // goes out until the host offers a free nick.
      if (takenNicks.contains(message->param(0))) {
        send(client, ":fake.server 433 * " + message->param(0) + " :Nickname is already in use");
      } else {
        client.sNick = message->param(0);
      }
    } else if (sCommand == "USER") {
      client.bUser = true;
    } else if (sCommand == "AUTHENTICATE" && message->param(0) == "PLAIN") {
      // The mechanism name must be tested before the general AUTHENTICATE branch, which would take
      // "PLAIN" for a wrong response. The "+" is an empty challenge that tells the client to go
      // on.
      send(client, "AUTHENTICATE +");
    } else if (sCommand == "AUTHENTICATE") {
      // The whole line is compared, so a test can refuse a password that was right before by
      // changing sSaslResponse.
      if (sLine == sSaslResponse) {
        send(client, ":fake.server 900 * * alice :You are now logged in as alice");
        send(client, ":fake.server 903 * :SASL authentication successful");
      } else {
        send(client, ":fake.server 904 * :" + sSaslFailure);
      }
    } else if (sCommand == "PRIVMSG" && message->param(0) == "NickServ" && bRegainFrees &&
               message->param(1).starts_with("REGAIN ")) {
      // "REGAIN " is 7 characters long, so the rest is the wanted nick.
      const std::string sWanted = message->param(1).substr(7);
      takenNicks.erase(sWanted);
      // A NICK message carries the old nick in its prefix and the new one as its parameter, so
      // sNick may change only after this line is built.
      send(client, ":" + client.sNick + "!~velmora@127.0.0.1 NICK :" + sWanted);
      client.sNick = sWanted;
    } else if (sCommand == "PING" && bAnswerPings) {
      send(client, ":fake.server PONG fake.server :" + message->param(0));
    }
    // Checked after each line because any of several can complete the registration. With CAP LS,
    // NICK, USER, CAP END it is the last one; without negotiation it is NICK or USER. The flag
    // keeps the welcome from being sent twice.
    if (!client.bWelcomed && !client.sNick.empty() && client.bUser && !client.bCapOpen) {
      client.bWelcomed = true;
      // The welcome ends in the client's full prefix, from which the host can learn how long its
      // own prefix is; sWelcomeHost sets that length.
      send(client, ":fake.server 001 " + client.sNick + " :Welcome to the network " + client.sNick +
                       "!~velmora@" + sWelcomeHost);
    }
  }

  asio::io_context& m_io;
  asio::ip::tcp::acceptor m_acceptor;
};

// Fixture that joins the fake server and the connection on one io_context. Nothing moves until
// runUntil() runs it, so a test can set up the server and queue lines before any of it takes
// effect.
class IrcConnectionTest : public ::testing::Test {
 protected:
  ServerSettings settings() {
    ServerSettings server;
    server.sPort = m_server.port();
    server.sNick = "velmora";
    return server;
  }
  IrcConnection::Handlers handlers() {
    // The handlers are given in the order registered, message, status, fatal error, and write to
    // the fixture. Each test keeps its connection as a local, so it is gone before the members
    // they refer to.
    return {[this] { ++m_nRegistrations; },
            [this](const IrcMessage& message) { m_messages.push_back(message); },
            [this](const std::string& sStatus) { m_statuses.push_back(sStatus); },
            [this](const std::string& sError) { m_fatal.push_back(sError); }};
  }
  // at() throws for a link that has not been accepted, so tests wait for a registration or a
  // client count first.
  FakeIrcServer::Client& client(std::size_t nIndex) { return *m_server.clients.at(nIndex); }

  // Must stay above the server, which is built from it. In reverse order the server is destroyed
  // first, while the context it refers to still exists.
  asio::io_context m_io;
  FakeIrcServer m_server{m_io};
  int m_nRegistrations = 0;
  std::vector<IrcMessage> m_messages;
  std::vector<std::string> m_statuses;
  std::vector<std::string> m_fatal;
};

TEST_F(IrcConnectionTest, RegistersAnotherNickWhenTheWantedOneIsTaken) {
  // With two nicks taken the host has to try three times, adding one underscore for each refusal.
  // USER is expected just once: a refused nick does not restart the registration.
  m_server.takenNicks = {"velmora", "velmora_"};
  IrcConnection connection(m_io, settings(), handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  EXPECT_EQ(connection.nick(), "velmora__");
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "NICK"),
            (std::vector<std::string>{"NICK velmora", "NICK velmora_", "NICK velmora__"}));
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "USER"),
            (std::vector<std::string>{"USER velmora 0 * :Velmora IRC host"}));
  EXPECT_TRUE(connection.isRegistered());
}

TEST_F(IrcConnectionTest, AsksForAccountTagsWhenOfferedAndAnswersPing) {
  // A capability may be offered with a value: "account-tag=x" must be recognised and requested by
  // its bare name. SASL is offered too but not requested, as these settings have no account.
  m_server.sCapabilities = "multi-prefix account-tag=x sasl";
  IrcConnection connection(m_io, settings(), handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "CAP"),
            (std::vector<std::string>{"CAP LS 302", "CAP REQ :account-tag", "CAP END"}));
  m_server.send(client(0), "PING :token-123");
  ASSERT_TRUE(
      runUntil(m_io, [&] { return !FakeIrcServer::linesStarting(client(0), "PONG").empty(); }));
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "PONG"),
            (std::vector<std::string>{"PONG :token-123"}));
}

// The server offers just multi-prefix, which the host does not use, so it ends the negotiation
// without a REQ.
TEST_F(IrcConnectionTest, WithoutAccountTagsTheNegotiationJustEnds) {
  IrcConnection connection(m_io, settings(), handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "CAP"),
            (std::vector<std::string>{"CAP LS 302", "CAP END"}));
}

TEST_F(IrcConnectionTest, SignsInToServicesBeforeRegisteringOrNeverServes) {
  struct Case {
    const char* pName;
    std::string sCapabilities;
    std::string sPassword;
    std::vector<std::string> capLines;  // the CAP and AUTHENTICATE lines the host sent
    std::string sFatal;                 // empty: registered
  };
  const std::string kSignIn = "AUTHENTICATE AGFsaWNlAHNlY3JldA==";
  // The failures differ in how far the host gets. A wrong password fails after the response; a
  // missing or unsuitable offer is already clear from the LS answer, so no REQ follows. None of
  // them sends CAP END, which would complete a registration without sign-in.
  const Case kCases[] = {
      {"signed in",
       "account-tag sasl",
       "secret",
       {"CAP LS 302", "CAP REQ :account-tag sasl", "AUTHENTICATE PLAIN", kSignIn, "CAP END"},
       ""},
      {"mechanisms listed",
       "sasl=EXTERNAL,PLAIN",
       "secret",
       {"CAP LS 302", "CAP REQ :sasl", "AUTHENTICATE PLAIN", kSignIn, "CAP END"},
       ""},
      {"a wrong password",
       "sasl",
       "wrong",
       {"CAP LS 302", "CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE AGFsaWNlAHdyb25n"},
       "SASL PLAIN sign-in failed: SASL authentication failed"},
      {"no SASL on the server",
       "account-tag",
       "secret",
       {"CAP LS 302"},
       "SASL PLAIN sign-in failed: the server offers no SASL"},
      {"not this mechanism",
       "sasl=EXTERNAL",
       "secret",
       {"CAP LS 302"},
       "SASL PLAIN sign-in failed: the server offers SASL EXTERNAL, not PLAIN"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pName);
    // The cases share one fixture, so links, errors and the count are reset. After that client(0)
    // is the link of this case.
    m_server.clients.clear();
    m_server.sCapabilities = c.sCapabilities;
    m_fatal.clear();
    m_nRegistrations = 0;
    ServerSettings server = settings();
    server.sSaslAccount = "alice";
    server.sSaslPassword = c.sPassword;
    IrcConnection connection(m_io, server, handlers());
    connection.start();
    // Either outcome ends the wait, so a case that goes the wrong way fails in the comparisons
    // below and not by running out of time.
    ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1 || !m_fatal.empty(); }));
    // The condition is never true, so this runs for the full 100 ms and gives surplus lines or
    // links time to show up before the exact comparisons.
    runUntil(
        m_io, [] { return false; }, 100ms);
    std::vector<std::string> capLines = FakeIrcServer::linesStarting(client(0), "CAP");
    for (const std::string& sLine : FakeIrcServer::linesStarting(client(0), "AUTHENTICATE")) {
      // The two kinds of line come from separate searches and are joined here. Sign-in lines go in
      // front of a final CAP END, if there is one: LS, REQ, END becomes LS, REQ, PLAIN, END, and
      // the response then lands between PLAIN and END.
      capLines.insert(capLines.end() - (capLines.back() == "CAP END" ? 1 : 0), sLine);
    }
    EXPECT_EQ(capLines, c.capLines);
    EXPECT_EQ(m_fatal,
              c.sFatal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sFatal});
    EXPECT_EQ(connection.isRegistered(), c.sFatal.empty());
    EXPECT_EQ(m_server.clients.size(), 1u) << "a failure at the start is not tried again";
  }
}

TEST_F(IrcConnectionTest, AFailedSignInAfterServingIsTriedAgainServingNothing) {
  m_server.sCapabilities = "sasl";
  ServerSettings server = settings();
  server.sSaslAccount = "alice";
  server.sSaslPassword = "secret";
  IrcConnection connection(m_io, server, handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  // The password changed meanwhile: the next links are refused, and the host keeps trying.
  m_server.sSaslResponse = "AUTHENTICATE something-else";
  m_server.sSaslFailure = "Invalid credentials";
  // The first link was signed in and served, and that makes the difference: the next refusals are
  // reported as a status, not as a fatal error.
  m_server.close(client(0));
  connection.send("PRIVMSG bob :waits for a signed-in link");
  // Three clients are the first link and at least two more attempts, which proves that the host
  // goes on after a refused one. The 10 s leave room for the waits between attempts.
  ASSERT_TRUE(runUntil(
      m_io, [&] { return m_server.clients.size() >= 3; }, 10s));
  EXPECT_TRUE(m_fatal.empty());
  EXPECT_FALSE(connection.isRegistered());
  EXPECT_EQ(m_nRegistrations, 1);
  EXPECT_NE(std::find(m_statuses.begin(), m_statuses.end(),
                      "SASL PLAIN sign-in failed: Invalid credentials"),
            m_statuses.end());
  // Starts at 1 because link 0 signed in properly and did send CAP END. On the later links neither
  // the waiting line nor the end of the negotiation may appear.
  for (std::size_t i = 1; i < m_server.clients.size(); ++i) {
    EXPECT_TRUE(FakeIrcServer::linesStarting(client(i), "PRIVMSG").empty());
    EXPECT_TRUE(FakeIrcServer::linesStarting(client(i), "CAP END").empty());
  }
}

TEST_F(IrcConnectionTest, ASignedInHostAsksServicesForItsNickBeforeServing) {
  m_server.sCapabilities = "sasl";
  m_server.takenNicks = {"velmora"};
  ServerSettings server = settings();
  server.sSaslAccount = "alice";
  server.sSaslPassword = "secret";
  IrcConnection connection(m_io, server, handlers());
  // Queued before start(), so it waits through sign-in, the welcome as another nick and the
  // REGAIN. Sent too early, it would stand before the REGAIN line in the comparison below.
  connection.send("PRIVMSG bob :only under the wanted nick");
  connection.start();
  // The server welcomes the host under the substitute nick, yet the registration is reported only
  // once the wanted one is back, as the nick checked next shows.
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  EXPECT_EQ(connection.nick(), "velmora");
  runUntil(m_io, [&] { return FakeIrcServer::linesStarting(client(0), "PRIVMSG").size() == 2; });
  const std::vector<std::string> privmsgs = FakeIrcServer::linesStarting(client(0), "PRIVMSG");
  EXPECT_EQ(privmsgs, (std::vector<std::string>{"PRIVMSG NickServ :REGAIN velmora",
                                                "PRIVMSG bob :only under the wanted nick"}));

  // Services that do not free it: the host waits under the other nick, serving nothing.
  m_server.clients.clear();
  m_server.takenNicks = {"velmora"};
  m_server.bRegainFrees = false;
  m_nRegistrations = 0;
  // The first connection still exists, but its client has left the list, so client(0) below
  // belongs to this one.
  IrcConnection held(m_io, server, handlers());
  held.send("PRIVMSG bob :never under another nick");
  held.start();
  // Something that must not happen cannot be waited for, so the test runs a fixed 1.5 s and then
  // checks that nothing but the REGAIN went out.
  runUntil(
      m_io, [] { return false; }, 1500ms);
  EXPECT_EQ(m_nRegistrations, 0);
  EXPECT_FALSE(held.isRegistered());
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "PRIVMSG"),
            std::vector<std::string>{"PRIVMSG NickServ :REGAIN velmora"});
}

TEST_F(IrcConnectionTest, LinesGoOutAsABurstAndThenPaced) {
  ServerSettings server = settings();
  server.nBurst = 3;
  server.pace = 150ms;
  IrcConnection connection(m_io, server, handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  runUntil(
      m_io, [] { return false; }, 1s);  // let the registration's own lines age out
  for (int i = 0; i < 8; ++i) connection.sendPrivmsg("contact", "line " + std::to_string(i));
  ASSERT_TRUE(runUntil(
      m_io, [&] { return FakeIrcServer::linesStarting(client(0), "PRIVMSG").size() == 8; }));
  std::vector<Clock::time_point> times;
  // Other lines share the record, so the times are picked by the index of each PRIVMSG.
  for (std::size_t i = 0; i < client(0).lines.size(); ++i) {
    if (client(0).lines[i].starts_with("PRIVMSG")) times.push_back(client(0).times[i]);
  }
  EXPECT_LT(times[2] - times[0], 100ms);  // the burst
  for (std::size_t i = 3; i < times.size(); ++i) {
    // then one line per interval
    EXPECT_GT(times[i] - times[0], (static_cast<int>(i) - 2) * 150ms - 30ms) << "line " << i;
    if (i > 3) {
      EXPECT_GT(times[i] - times[i - 1], 120ms) << "line " << i;
    }
  }
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "PRIVMSG")[7], "PRIVMSG contact :line 7");
}

TEST_F(IrcConnectionTest, ReconnectsWhenTheServerDropsAndSendsWhatWaited) {
  ServerSettings server = settings();
  IrcConnection connection(m_io, server, handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  m_server.close(client(0));
  // The host must have noticed the drop before the message is handed over; otherwise it could
  // still go to the dead link instead of waiting for the next one.
  ASSERT_TRUE(runUntil(m_io, [&] { return !connection.isRegistered(); }));
  connection.sendPrivmsg("contact", "said while away");
  ASSERT_TRUE(runUntil(
      m_io, [&] { return m_nRegistrations == 2; }, 10s));
  ASSERT_EQ(m_server.clients.size(), 2u);
  ASSERT_TRUE(
      runUntil(m_io, [&] { return !FakeIrcServer::linesStarting(client(1), "PRIVMSG").empty(); }));
  // The exact comparison also shows that the waiting line is sent once and not repeated.
  EXPECT_EQ(FakeIrcServer::linesStarting(client(1), "PRIVMSG"),
            (std::vector<std::string>{"PRIVMSG contact :said while away"}));
  EXPECT_TRUE(std::any_of(m_statuses.begin(), m_statuses.end(),
                          [](const std::string& s) { return s.starts_with("reconnecting in "); }));
}

TEST_F(IrcConnectionTest, ASilentServerIsLeftAndConnectedAgain) {
  m_server.bAnswerPings = false;
  ServerSettings server = settings();
  // Short times keep the test quick: after 1 s of silence the host sends a PING, and after 1 s
  // without an answer it gives up the link. The 15 s below also cover the wait before the next
  // attempt.
  server.idleBeforePing = 1s;
  server.pingAnswerWait = 1s;
  IrcConnection connection(m_io, server, handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  ASSERT_TRUE(runUntil(
      m_io, [&] { return m_server.clients.size() == 2; }, 15s));
  // Exactly one PING is expected: the host does not ask again before it leaves.
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "PING"),
            (std::vector<std::string>{"PING :velmora"}));
  EXPECT_TRUE(std::any_of(m_statuses.begin(), m_statuses.end(), [](const std::string& s) {
    return s.find("the server stopped answering") != std::string::npos;
  }));
}

TEST_F(IrcConnectionTest, TheTextBudgetFollowsThePrefixTheServerShows) {
  m_server.sWelcomeHost = "a-rather-long-host-name.customers.example.net";
  IrcConnection connection(m_io, settings(), handlers());
  // Before the welcome the host reckons with a prefix of 81 characters, the sum given here. The
  // real one below has 62, so the budget has to be worked out anew after the registration.
  EXPECT_EQ(connection.textBudget("bob"), privmsgTextBudget(7 + 2 + 7 + 2 + 63, "bob"));  // unknown
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  // This is the prefix that the server puts together in its welcome: the nick, "!~velmora@" and
  // sWelcomeHost. Changing one of them there means changing this text.
  const std::string sPrefix = "velmora!~velmora@a-rather-long-host-name.customers.example.net";
  EXPECT_EQ(connection.textBudget("bob"), privmsgTextBudget(sPrefix.size(), "bob"));
}

TEST_F(IrcConnectionTest, QuitSaysGoodbyeAndStaysAway) {
  IrcConnection connection(m_io, settings(), handlers());
  connection.start();
  ASSERT_TRUE(runUntil(m_io, [&] { return m_nRegistrations == 1; }));
  bool bDone = false;
  // The callback writes to a local by reference, so the test waits for it before going on.
  connection.quit("bye now", [&] { bDone = true; });
  ASSERT_TRUE(runUntil(
      m_io, [&] { return bDone; }, 5s));
  EXPECT_EQ(FakeIrcServer::linesStarting(client(0), "QUIT"),
            (std::vector<std::string>{"QUIT :bye now"}));
  // A dropped link would lead to a new attempt. Running on for 1.5 s and still finding one client
  // shows that a link ended by quit() does not.
  runUntil(
      m_io, [] { return false; }, 1500ms);
  EXPECT_EQ(m_server.clients.size(), 1u);
}

}  // namespace
}  // namespace velmora::irc
