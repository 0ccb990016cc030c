// The protocol pieces on their own: IRC lines, CTCP, nick folding, DCC offers, splitting text
// into messages that fit the line limit, and the flood pacer.
#include <gtest/gtest.h>

#include "hosts/irc/DccOffer.h"
#include "hosts/irc/FloodPacer.h"
#include "hosts/irc/IrcMessage.h"
#include "hosts/irc/OutgoingText.h"
#include "hosts/irc/Sasl.h"

namespace velmora::irc {
namespace {

// The tag value is escaped on the wire: a backslash followed by s stands for a blank and a
// backslash followed by a colon for a semicolon, so a\sb\:c must come out as "a b;c". The last
// parameter loses only its leading colon; both blanks in "hi  there" stay, and the closing line
// break belongs to no parameter.
TEST(IrcMessage, ParsesTagsPrefixCommandAndParameters) {
  const auto message = parseMessage(
      "@account=alice;msgid=a\\sb\\:c :alice!al@host.example PRIVMSG bob :hi  there\r\n");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->tags.at("account"), "alice");
  EXPECT_EQ(message->tags.at("msgid"), "a b;c");
  ASSERT_TRUE(message->prefix);
  EXPECT_EQ(message->prefix->sNick, "alice");
  EXPECT_EQ(message->prefix->sUser, "al");
  EXPECT_EQ(message->prefix->sHost, "host.example");
  EXPECT_EQ(message->prefix->sRaw, "alice!al@host.example");
  EXPECT_EQ(message->sCommand, "PRIVMSG");
  EXPECT_EQ(message->params, (std::vector<std::string>{"bob", "hi  there"}));
}

TEST(IrcMessage, ParsesTheShapesServersSend) {
  struct Case {
    const char* sLine;
    const char* sCommand;
    std::vector<std::string> params;
    const char* sPrefixNick;
  };
  // Each row pins a rule: a lower-case command is folded to upper case, a numeric stays text so
  // that 001 keeps its zeros, a prefix without "!" gives the server name as the nick, a run of
  // blanks separates only once, and an empty last parameter still counts. In "::-)" only the first
  // colon is the marker, so the text is ":-)".
  const Case cases[] = {
      {"PING :irc.example", "PING", {"irc.example"}, ""},
      {"ping token", "PING", {"token"}, ""},
      {":irc.example 001 me :Welcome me!u@h", "001", {"me", "Welcome me!u@h"}, "irc.example"},
      {":irc.example 433 * me :Nickname already in use",
       "433",
       {"*", "me", "Nickname already in use"},
       "irc.example"},
      {":a!b@c PRIVMSG me :", "PRIVMSG", {"me", ""}, "a"},
      {":a!b@c PRIVMSG me ::-)", "PRIVMSG", {"me", ":-)"}, "a"},
      {":srv CAP * LS * :multi-prefix sasl", "CAP", {"*", "LS", "*", "multi-prefix sasl"}, "srv"},
      {":a NICK   b", "NICK", {"b"}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sLine);
    const auto message = parseMessage(c.sLine);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sCommand, c.sCommand);
    EXPECT_EQ(message->params, c.params);
    EXPECT_EQ(message->prefix ? message->prefix->sNick : "", c.sPrefixNick);
  }
  // Without a command there is no message, whether the line is empty or holds just a prefix or
  // just tags.
  EXPECT_FALSE(parseMessage(""));
  EXPECT_FALSE(parseMessage(":only.a.prefix"));
  EXPECT_FALSE(parseMessage("@tags=only"));
}

TEST(IrcMessage, FormattingKeepsLineBreaksOutOfTheLine) {
  EXPECT_EQ(formatMessage("PRIVMSG", {"bob"}, "hello"), "PRIVMSG bob :hello");
  // An empty text still writes " :", whereas leaving the argument out, as for NICK, writes no last
  // parameter at all.
  EXPECT_EQ(formatMessage("PRIVMSG", {"bob"}, ""), "PRIVMSG bob :");
  EXPECT_EQ(formatMessage("NICK", {"me"}), "NICK me");
  // A text that smuggles a second command must stay one line.
  EXPECT_EQ(formatMessage("PRIVMSG", {"bob"}, "hi\r\nQUIT :bye"), "PRIVMSG bob :hiQUIT :bye");
  // The explicit length 3 carries the NUL into the string; a plain literal would end at it. Middle
  // parameters are filtered too, so "bo\nb" becomes "bob".
  EXPECT_EQ(formatMessage("PRIVMSG", {"bo\nb"}, std::string("a\0b", 3)), "PRIVMSG bob :ab");
}

TEST(IrcMessage, CtcpFramesAndNickFolding) {
  // The literal is split after \x01 because a hex escape swallows every hex digit that follows,
  // and "dcc" consists of them.
  const auto ctcp = parseCtcp(
      "\x01"
      "dcc SEND file.txt 2130706433 5000 12\x01");
  ASSERT_TRUE(ctcp);
  EXPECT_EQ(ctcp->sCommand, "DCC");
  EXPECT_EQ(ctcp->sArguments, "SEND file.txt 2130706433 5000 12");
  EXPECT_EQ(parseCtcp("\x01VERSION\x01")->sCommand, "VERSION");
  EXPECT_EQ(parseCtcp("\x01"
                      "ACTION waves")
                ->sArguments,
            "waves");  // closing mark missing
  EXPECT_FALSE(parseCtcp("plain text"));
  EXPECT_FALSE(parseCtcp("\x01\x01"));
  // A mark inside the arguments would end the frame early, so it is dropped on the way out.
  EXPECT_EQ(formatCtcp("DCC",
                       "SEND a\x01"
                       "b 1 2 3"),
            "\x01"
            "DCC SEND ab 1 2 3\x01");

  EXPECT_TRUE(sameNick("Alice[away]", "alice{AWAY}"));
  EXPECT_TRUE(sameNick("a\\b~", "A|B^"));
  EXPECT_FALSE(sameNick("alice", "alice_"));
}

TEST(DccOffer, ParsesOffersAsClientsWriteThem) {
  struct Case {
    const char* sArguments;
    const char* sName;
    const char* sAddress;
    std::uint16_t nPort;
    std::uint64_t nSize;
    const char* sToken;
  };
  // An IPv4 address travels as one decimal number with the first octet highest: 2130706433 is 127
  // * 16777216 + 1, hence 127.0.0.1. The IPv6 address stays text. 6000000000 does not fit 32 bits,
  // so nSize needs 64.
  const Case cases[] = {
      {"SEND notes.txt 2130706433 5000 1234", "notes.txt", "127.0.0.1", 5000, 1234, ""},
      {"send \"my notes.txt\" 3232235777 6000 0", "my notes.txt", "192.168.1.1", 6000, 0, ""},
      {"SEND big.iso 16909060 1 6000000000", "big.iso", "1.2.3.4", 1, 6000000000ULL, ""},
      {"SEND f 2130706433 0 99 42", "f", "127.0.0.1", 0, 99, "42"},
      {"SEND f 2130706433 7000 99 42", "f", "127.0.0.1", 7000, 99, "42"},
      {"SEND f ::1 7000 5", "f", "::1", 7000, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sArguments);
    const auto offer = parseDccSend(c.sArguments);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->sFileName, c.sName);
    EXPECT_EQ(offer->sAddress, c.sAddress);
    EXPECT_EQ(offer->nPort, c.nPort);
    EXPECT_EQ(offer->nSize, c.nSize);
    EXPECT_EQ(offer->sToken, c.sToken);
  }
  // Port 0 together with a token makes a passive request; a token next to a real port does not.
  EXPECT_TRUE(parseDccSend("SEND f 2130706433 0 99 42")->isPassiveRequest());
  EXPECT_FALSE(parseDccSend("SEND f 2130706433 7000 99 42")->isPassiveRequest());
  // Refused in turn: another verb, a missing size, a port above 65535, port 0 without a token, a
  // quote that never closes, an address that is neither a number nor an IP address, a negative
  // size, and no fields at all.
  for (const char* sBad :
       {"CHAT chat 2130706433 5000", "SEND f 2130706433 5000", "SEND f 2130706433 70000 5",
        "SEND f 2130706433 0 5", "SEND \"unclosed 2130706433 5000 5", "SEND f x 5000 5",
        "SEND f 2130706433 5000 -5", "SEND"}) {
    SCOPED_TRACE(sBad);
    EXPECT_FALSE(parseDccSend(sBad));
  }
}

TEST(DccOffer, FormatsWhatParsesBack) {
  DccOffer offer;
  offer.sFileName = "my \"report\"\x07.txt";
  offer.sAddress = "10.0.0.2";
  offer.nPort = 5001;
  offer.nSize = 77;
  EXPECT_EQ(formatDccSend(offer), "SEND \"my _report__.txt\" 167772162 5001 77");
  offer.sFileName = "plain.bin";
  offer.nPort = 0;
  offer.sToken = "123";
  const auto back = parseDccSend(formatDccSend(offer));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sFileName, "plain.bin");
  EXPECT_EQ(back->sAddress, "10.0.0.2");
  EXPECT_TRUE(back->isPassiveRequest());

  EXPECT_EQ(dccAddressField("255.255.255.255"), "4294967295");
  EXPECT_EQ(dccAddressField("0.0.0.0"), "0");
  for (const char* sBad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1..2.3", "1.2.3.4.", "", "host"}) {
    SCOPED_TRACE(sBad);
    // An empty result is the sign of failure and differs from "0", the valid field for 0.0.0.0.
    EXPECT_EQ(dccAddressField(sBad), "");
  }
}

TEST(OutgoingText, OneMessagePerLineWithoutEmptyLines) {
  EXPECT_EQ(
      splitIntoMessages("Session ended at 10:00:00\r\nSession lasted for 0 minutes", 400),
      (std::vector<std::string>{"Session ended at 10:00:00", "Session lasted for 0 minutes"}));
  // Only line breaks separate messages: the blank after "[B]" is text and stays.
  EXPECT_EQ(splitIntoMessages("[A] [B] \r\n", 400), (std::vector<std::string>{"[A] [B] "}));
  EXPECT_EQ(splitIntoMessages("\r\na.txt,b.txt", 400), (std::vector<std::string>{"a.txt,b.txt"}));
  EXPECT_EQ(splitIntoMessages("one\ntwo\rthree\r\n\r\nfour", 400),
            (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_TRUE(splitIntoMessages("", 400).empty());
}

TEST(OutgoingText, LongLinesAreCutWithinTheBudgetAtCharacterBoundaries) {
  // A listing of 1000 characters, many of them two and three bytes long in UTF-8.
  std::string sLine;
  // Each entry adds at least 19 bytes until the line holds 2500 or more, so every budget below
  // forces several cuts.
  for (int i = 0; sLine.size() < 2500; ++i)
    sLine += "Fichier-\xc3\xa9t\xc3\xa9-\xe2\x82\xac" + std::to_string(i) + ",";
  for (const std::size_t nBudget :
       {std::size_t{50}, std::size_t{199}, std::size_t{400}, std::size_t{431}}) {
    SCOPED_TRACE(nBudget);
    const auto pieces = splitIntoMessages(sLine, nBudget);
    std::string sJoined;
    for (const std::string& sPiece : pieces) {
      EXPECT_LE(sPiece.size(), nBudget);
      // UTF-8 continuation bytes have the form 10xxxxxx and give 0x80 under the mask 0xC0, so a
      // piece starting with one would have split a character.
      EXPECT_NE(static_cast<unsigned char>(sPiece.front()) & 0xC0, 0x80)
          << "starts inside a character";
      sJoined += sPiece;
    }
    EXPECT_EQ(sJoined, sLine);  // nothing lost, nothing added
  }
  // Cuts fall after a comma when one is near the end of the piece.
  const auto pieces = splitIntoMessages("aaaa,bbbb,cccc,dddd", 12);
  EXPECT_EQ(pieces, (std::vector<std::string>{"aaaa,bbbb,", "cccc,dddd"}));
  // Without a break near the end, the cut is at the budget.
  EXPECT_EQ(splitIntoMessages("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
}

TEST(OutgoingText, BudgetLeavesRoomForWhatTheServerAdds) {
  const std::string sPrefix = "velmora!~velmora@127.0.0.1";
  // The relayed line adds 47 bytes to the text: 1 for the colon, 26 for the prefix, 18 for "
  // PRIVMSG contact :" and 2 for the line break. The budget must be the limit less exactly that.
  const std::size_t nBudget = privmsgTextBudget(sPrefix.size(), "contact");
  const std::string sRelayed =
      ":" + sPrefix + " PRIVMSG contact :" + std::string(nBudget, 'x') + "\r\n";
  EXPECT_EQ(sRelayed.size(), kLineLimit);
}

TEST(FloodPacer, ABurstThenOneLinePerInterval) {
  using namespace std::chrono_literals;
  FloodPacer pacer(3, 500ms);
  const auto t0 = FloodPacer::Clock::time_point() + 1h;
  std::vector<FloodPacer::Clock::duration> sent;
  auto now = t0;
  for (int i = 0; i < 6; ++i) {
    // nextSlot only says when a line may go; spend is what uses up a slot. Three lines go at 0 ms,
    // then the fourth finds the burst used up and gets 500 ms. Time is moved by hand, so the test
    // does not sleep.
    now = pacer.nextSlot(now);
    pacer.spend(now);
    sent.push_back(now - t0);
  }
  EXPECT_EQ(sent, (std::vector<FloodPacer::Clock::duration>{0ms, 0ms, 0ms, 500ms, 1000ms, 1500ms}));
  // After a quiet spell the burst is available again.
  now += 10s;
  // Ten seconds are worth twenty intervals, yet no more than the burst of three builds up: after
  // three spends the next slot is 500 ms away again.
  EXPECT_EQ(pacer.nextSlot(now), now);
  pacer.spend(now);
  pacer.spend(now);
  pacer.spend(now);
  EXPECT_EQ(pacer.nextSlot(now), now + 500ms);
  pacer.reset();
  EXPECT_EQ(pacer.nextSlot(now), now);
}

TEST(Sasl, Base64AndTheAuthenticatePieces) {
  // The lengths cover every remainder of a division by three, and with it zero, one and two
  // padding signs. The last input contains NUL bytes and therefore needs its length given.
  const std::pair<std::string, std::string> kVectors[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0a\0\xff", 4), "AGEA/w=="},
  };
  for (const auto& [sIn, sOut] : kVectors) EXPECT_EQ(base64(sIn), sOut) << sIn;
  // A PLAIN response is an authorization identity, empty here, then NUL, the name, NUL and the
  // password.
  EXPECT_EQ(base64(plainResponse("alice", "secret")), "AGCosOOtRXHhM2JgsP==");

  // 300 bytes are 400 of base64: one whole piece, and "+" says nothing more follows.
  EXPECT_EQ(authenticateLines(std::string(300, 'x')),
            (std::vector<std::string>{"AUTHENTICATE " + base64(std::string(300, 'x')),
                                      "AUTHENTICATE +"}));
  // 301 bytes become 404 characters: 400 after the 13 of "AUTHENTICATE ", and "eA==" on the second
  // line. A piece shorter than 400 ends the response by itself, so no "+" follows.
  const auto lines = authenticateLines(std::string(301, 'x'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 13u + 400u);
  EXPECT_EQ(lines[1], "AUTHENTICATE eA==");
  EXPECT_EQ(authenticateLines(""), std::vector<std::string>{"AUTHENTICATE +"});

  // An empty value lists no mechanisms and counts as offering PLAIN. Otherwise whole names between
  // commas are compared, so PLAINX does not match.
  for (const auto& [sValue, bPlain] :
       std::initializer_list<std::pair<const char*, bool>>{{"", true},
                                                           {"PLAIN", true},
                                                           {"EXTERNAL,PLAIN", true},
                                                           {"EXTERNAL", false},
                                                           {"PLAINX,SCRAM-SHA-256", false}}) {
    EXPECT_EQ(offersMechanism(sValue, "PLAIN"), bPlain) << sValue;
  }
}

TEST(DccResume, ParsesBothFormsAndRefusesBadNumbers) {
  const auto active = parseDccResume("RESUME \"my file.bin\" 5000 5368709120");
  ASSERT_TRUE(active);
  EXPECT_FALSE(active->bAccept);
  EXPECT_EQ(active->sFileName, "my file.bin");
  EXPECT_EQ(active->nPort, 5000);
  EXPECT_EQ(active->nPosition, 5368709120u) << "past 4 GiB";
  EXPECT_EQ(formatDccResume(*active), "RESUME \"my file.bin\" 5000 5368709120");
  // The verb is read in any case but written in capitals, and port 0 is accepted here because a
  // token follows.
  const auto passive = parseDccResume("accept file.bin 0 100 77");
  ASSERT_TRUE(passive);
  EXPECT_TRUE(passive->bAccept);
  EXPECT_EQ(passive->sToken, "77");
  EXPECT_EQ(formatDccResume(*passive), "ACCEPT file.bin 0 100 77");
  // Numbers must be plain digits, so a sign or an exponent is refused; port 0 needs a token, and
  // the position may not be left out.
  for (const char* pBad :
       {"RESUME file.bin 5000 -1", "RESUME file.bin 5000 1e3", "RESUME file.bin 70000 10",
        "RESUME file.bin 0 10", "RESUME file.bin 5000", "SEND file.bin 1 2 3", "RESUME"}) {
    EXPECT_FALSE(parseDccResume(pBad)) << pBad;
  }
}

}  // namespace
}  // namespace velmora::irc
