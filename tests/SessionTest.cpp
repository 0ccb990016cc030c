// The one-contact session as the serving host sees it: which messages are handled, who owns
// the session, and how long it lasted.
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class SessionTest : public PluginTest {
 protected:
  // Each test starts with the server on, no session open and Notes.txt as the only file in the
  // root.
  void SetUp() override {
    makeFile("Notes.txt");
    switchOnAt(dos());
  }
  // The clock moves only when a test sets it, which makes the times in the answers exact.
  void at(int nHour, int nMinute, int nSecond, int nDay = 22) {
    user().clock = {2026, 12, nDay, nHour, nMinute, nSecond};
  }
};

TEST_F(SessionTest, ASwitchedOffServerHandlesNothing) {
  // This takes back the switch-on done by SetUp.
  velmora.Initialize(0, u"", {});
  for (const TextView sCode : {u"begin", u"statu", u"dir--", u"end--", u"xyzzy"}) {
    const Answer answer = notify(Text(sCode), u"!x");
    EXPECT_FALSE(answer.bHandled) << toUtf8(sCode);
    // The marker is still there, so a message that is not handled also leaves the answer text
    // alone.
    EXPECT_EQ(answer.sTextToSend, u"(untouched)");
  }
  EXPECT_FALSE(velmora.session().bSessionOpen);
}

TEST_F(SessionTest, OnlyBeginOpensASessionAndTheSenderOwnsIt) {
  EXPECT_FALSE(notify(u"statu", u"!Status").bHandled);
  // Codes are compared exactly, so upper case does not open a session.
  EXPECT_FALSE(notify(u"BEGIN", u"!Begin session").bHandled);
  at(14, 5, 9);
  // The code alone decides; the text after it plays no part in beginning a session.
  const Answer answer = notify(u"begin", u"!anything at all", u"Alice");
  EXPECT_TRUE(answer.bHandled);
  EXPECT_EQ(answer.sTextToSend, u"Session begun at 14:05:09");
  EXPECT_TRUE(velmora.session().bSessionOpen);
  EXPECT_EQ(velmora.session().sSessionContact, u"Alice");
}

TEST_F(SessionTest, AnotherContactIsTurnedAwayWhateverTheCode) {
  notify(u"begin", u"!Begin session", u"Alice");
  // Ownership is checked before the code is looked up, so even "nonsense" gets the refusal. The
  // refusal counts as handled, unlike an unknown code sent by the owner.
  for (const TextView sCode : {u"begin", u"end--", u"statu", u"dir--", u"nonsense"}) {
    const Answer answer = notify(Text(sCode), u"!x", u"alice");  // names compare exactly
    EXPECT_TRUE(answer.bHandled);
    EXPECT_EQ(answer.sTextToSend, u"Sorry, server currently in use");
  }
  EXPECT_EQ(velmora.session().sSessionContact, u"Alice");
}

TEST_F(SessionTest, TheOwnerGetsStatusAndCannotBeginTwice) {
  at(10, 0, 0);
  notify(u"begin", u"!Begin session");
  at(11, 0, 0);
  // A second begin from the owner is treated like an unknown code: not handled, with no answer
  // text.
  const Answer again = notify(u"begin", u"!Begin session");
  EXPECT_FALSE(again.bHandled);
  EXPECT_EQ(again.sTextToSend, u"(untouched)");
  EXPECT_EQ(notify(u"statu", u"!whatever").sTextToSend, u"Server is enabled");
  EXPECT_FALSE(notify(u"Statu", u"!Status").bHandled);
  // The start did not move with the refused begin.
  at(10, 30, 0);
  // The session began at 10:00 and the refused begin came at 11:00. Ending at 10:30 gives 30
  // minutes; had the start moved, the length would be -30.
  EXPECT_EQ(notify(u"end--", u"!End Session").sTextToSend,
            u"Session ended at 10:30:00\r\nSession lasted for 30 minutes");
}

TEST_F(SessionTest, LengthCountsMinuteBoundaries) {
  // Seconds are dropped before subtracting. From 10:00:59 to 10:01:00 is one second but crosses a
  // minute boundary and gives 1, while 10:00:00 to 10:00:59 crosses none and gives 0. From
  // 23:58:30 to 00:03:00 five boundaries are crossed.
  const struct {
    platform::LocalTime start, end;
    TextView sLength;
  } kCases[] = {
      {{2026, 12, 22, 10, 0, 59}, {2026, 12, 22, 10, 1, 0}, u"1"},
      {{2026, 12, 22, 10, 0, 0}, {2026, 12, 22, 10, 0, 59}, u"0"},
      // Over midnight the length still counts forward.
      {{2026, 12, 22, 23, 58, 30}, {2026, 12, 23, 0, 3, 0}, u"5"},
      {{2026, 12, 31, 23, 0, 0}, {2027, 1, 1, 1, 0, 0}, u"120"},
  };
  for (const auto& c : kCases) {
    user().clock = c.start;
    // Each round can begin only because the end of the round before closed the session and cleared
    // its contact.
    notify(u"begin", u"!Begin session");
    user().clock = c.end;
    const Answer answer = notify(u"end--", u"!End Session");
    EXPECT_TRUE(answer.bHandled);
    EXPECT_EQ(answer.sTextToSend, u"Session ended at " + platform::formatTimeOfDay(c.end) +
                                      u"\r\nSession lasted for " + Text(c.sLength) + u" minutes");
    EXPECT_FALSE(velmora.session().bSessionOpen);
    EXPECT_EQ(velmora.session().sSessionContact, u"");
  }
}

TEST_F(SessionTest, AfterTheEndAnyoneMayBegin) {
  notify(u"begin", u"!Begin session", u"Alice");
  notify(u"end--", u"!End Session", u"Alice");
  EXPECT_EQ(notify(u"begin", u"!Begin session", u"Bob").sTextToSend.substr(0, 17),
            u"Session begun at ");
  EXPECT_EQ(velmora.session().sSessionContact, u"Bob");
}

TEST_F(SessionTest, UnknownCodesFromTheOwnerAreNotHandled) {
  notify(u"begin", u"!Begin session");
  // A code has to match in full: wrong case, a missing dash, an empty code or one extra space all
  // make it unknown, and the session stays open.
  for (const TextView sCode : {u"DIR--", u"get-", u"", u"cd--- "}) {
    const Answer answer = notify(Text(sCode), u"!x");
    EXPECT_FALSE(answer.bHandled) << toUtf8(sCode);
    EXPECT_EQ(answer.sTextToSend, u"(untouched)");
  }
  EXPECT_TRUE(velmora.session().bSessionOpen);
}

TEST_F(SessionTest, BrowsingRequestsReachTheDirectoryView) {
  notify(u"begin", u"!Begin session");
  // The first line holds the subdirectories. The root has none, so the answer starts with the bare
  // line end, followed by the file.
  EXPECT_EQ(notify(u"dir--", u"!dir").sTextToSend, u"\r\nNotes.txt");
  // The request is in lower case, but the answer uses the name as it is on disk. The second line
  // is the command that sends the file, with its full path.
  EXPECT_EQ(notify(u"get--", u"!get notes.txt").sTextToSend,
            u"Downloading file 'Notes.txt'\r\n#/dropfile " + dos() + u"Notes.txt");
  // Going up from the root stays at the root, so a contact cannot climb out of the share.
  EXPECT_EQ(notify(u"cd---", u"!cd ..").sTextToSend, u"Currently browsing: " + dos());
}

TEST_F(SessionTest, ServerCommandsOnTheServingSideCloseTheSession) {
  // The order matters: forceend leaves the server on, so the next round can begin a session, while
  // after off no begin is handled any more.
  for (const TextView sArg : {u"forceend", u"off"}) {
    notify(u"begin", u"!Begin session");
    Text sResult;
    EXPECT_TRUE(velmora.ParseCommand(u"/xdorvo", Text(sArg), {}, sResult));
    EXPECT_FALSE(velmora.session().bSessionOpen);
    EXPECT_EQ(velmora.session().sSessionContact, u"");
    if (sArg == u"off") {
      EXPECT_FALSE(notify(u"begin", u"!Begin session").bHandled);
    }
  }
}

}  // namespace
}  // namespace velmora::testing
