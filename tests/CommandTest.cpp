// Typed commands: which lines are the plug-in's, what they send and what they show.
#include "commands/HelpText.h"
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class CommandTest : public PluginTest {
 protected:
  struct Typed {
    bool bHandled;
    Text sResult;
  };
  // Runs one typed line and keeps both outcomes, whether it was handled and what it would send.
  Typed type(const Text& sCommand, const Text& sArg) {
    // The marker shows whether ParseCommand wrote the result at all; an empty start could not be
    // told from an empty answer.
    Typed typed{false, u"(untouched)"};
    typed.bHandled = velmora.ParseCommand(sCommand, sArg, {}, typed.sResult);
    return typed;
  }
};

// Each result is a tab, a code of five characters padded with dashes, then the message text after
// an exclamation mark. Status, end, begin and dir send a fixed text, while get and cd send the
// line as typed, with its case and blanks. Matching goes by the first letters: "START" counts as
// stat and "endless" as end.
TEST_F(CommandTest, ClientCommandsBecomeNotifyMessages) {
  const struct {
    TextView sArg, sResult;
  } kCases[] = {
      {u"status", u"\tstatu!Status"},
      {u"stat", u"\tstatu!Status"},
      {u"START", u"\tstatu!Status"},
      {u"end", u"\tend--!End Session"},
      {u"endless", u"\tend--!End Session"},
      {u"begin", u"\tbegin!Begin session"},
      {u"dir", u"\tdir--!dir"},
      {u"directory", u"\tdir--!dir"},
      {u"Get Notes.txt", u"\tget--!Get Notes.txt"},
      {u"GET Notes.txt", u"\tget--!GET Notes.txt"},
      {u"get", u"\tget--!get"},
      {u"get  two blanks", u"\tget--!get  two blanks"},
      {u"cd ..", u"\tcd---!cd .."},
      {u"cd ", u"\tcd---!cd "},
      {u"CD Photos", u"\tcd---!CD Photos"},
  };
  for (const auto& c : kCases) {
    const Typed typed = type(u"/XClient", Text(c.sArg));
    EXPECT_TRUE(typed.bHandled) << toUtf8(c.sArg);
    EXPECT_EQ(typed.sResult, c.sResult) << toUtf8(c.sArg);
  }
  EXPECT_FALSE(velmora.serverOn());  // built whatever the state of the local server
}

// The near misses mark the limits of the matching. The server's words must match whole, so "on "
// with a trailing blank fails, and cd needs a blank after it, so "cd.." fails where "cd .." is
// taken. Words of one main command mean nothing to the other.
TEST_F(CommandTest, LinesThatAreNotThePluginsAreLeftAlone) {
  const struct {
    TextView sCommand, sArg;
  } kCases[] = {
      {u"/msg", u"on"},     {u"xdorvo", u"on"},      {u"/xdorvo2", u"on"},   {u"/xdorvo", u""},
      {u"/xdorvo", u"on "}, {u"/xdorvo", u"on now"}, {u"/xdorvo", u"begin"}, {u"/xclient", u""},
      {u"/xclient", u"cd"}, {u"/xclient", u"cd.."},  {u"/xclient", u"on"},   {u"/xclient", u" dir"},
  };
  for (const auto& c : kCases) {
    const Typed typed = type(Text(c.sCommand), Text(c.sArg));
    EXPECT_FALSE(typed.bHandled) << toUtf8(c.sCommand) << " " << toUtf8(c.sArg);
    EXPECT_EQ(typed.sResult, u"(untouched)");
  }
  // A line that is not the plug-in's must not show a notice either.
  EXPECT_TRUE(user().notices.empty());
}

TEST_F(CommandTest, StatusAndOffShowNoticesAndSendNothing) {
  // Asked before the server was ever switched on, so the first notice says disabled.
  EXPECT_EQ(type(u"/XDORVO", u"STATUS").sResult, u"(untouched)");
  writeSettings("E:|E:\\");
  EXPECT_TRUE(type(u"/xdorvo", u"ON").bHandled);
  type(u"/xdorvo", u"Status");
  // Moved on from the 10:00:00 of the switch-on, so that the two notices show different times.
  user().clock = {2026, 12, 22, 14, 5, 9};
  // Runs while a notice is up and proves that the server is already off by the time the user is
  // told.
  user().onNotice = [&](const Text&) { EXPECT_FALSE(velmora.serverOn()); };
  const Typed off = type(u"/xdorvo", u"off");
  EXPECT_TRUE(off.bHandled);
  EXPECT_EQ(off.sResult, u"(untouched)");
  user().onNotice = nullptr;
  type(u"/xdorvo", u"off");  // again: the same reset and the same notice
  EXPECT_EQ(user().notices, (std::vector<Text>{u"Server is disabled", u"Server Enabled at 10:00:00",
                                               u"Server is enabled", u"Server Disabled at 14:05:09",
                                               u"Server Disabled at 14:05:09"}));
}

// Neither a server nor a session has been started here, and the answer still goes into the result
// to be sent, not into a notice.
TEST_F(CommandTest, ForceEndAlwaysAnswersInTheConversation) {
  user().clock = {2026, 12, 22, 14, 5, 9};
  const Typed typed = type(u"/xdorvo", u"forceend");
  EXPECT_TRUE(typed.bHandled);
  EXPECT_EQ(typed.sResult, u"Session ended by server at 14:05:09");
}

TEST_F(CommandTest, BothHelpCommandsShowTheSameEighteenLines) {
  type(u"/xdorvo", u"help");
  type(u"/xclient", u"hello");
  ASSERT_EQ(user().notices.size(), 2u);
  EXPECT_EQ(user().notices[0], user().notices[1]);
  const Text& sHelp = user().notices[0];
  std::vector<Text> lines;
  // Splits at each CR LF pair and steps over both characters. For the last line find returns npos,
  // and substr cuts the oversized count to what is left, so that line is kept before the loop
  // ends.
  for (std::size_t nStart = 0;;) {
    const std::size_t nEnd = sHelp.find(u"\r\n", nStart);
    lines.push_back(sHelp.substr(nStart, nEnd - nStart));
    if (nEnd == Text::npos) break;
    nStart = nEnd + 2;
  }
  // Asserted rather than expected, because the fixed indexes below would run past a shorter list.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], u"Actions are performed by <MainCommand> <SubCommand> <argument>");
  EXPECT_EQ(lines[1], u"");
  EXPECT_EQ(lines[2], u"For /xdorvo: ");
  EXPECT_EQ(lines[3], u"'On' - Turns velmora on");
  EXPECT_EQ(lines[9], u"For /xclient: ");
  EXPECT_EQ(lines[14], u"");
  EXPECT_EQ(lines[16], u"You must keep your MSN nickname the same during a session");
  EXPECT_EQ(lines[17].substr(0, 34), u"Directories are enclosed in [], if");
  // Only the first 34 characters of the last line are compared above, so this catches a text that
  // breaks off early.
  EXPECT_EQ(sHelp.back(), u'.');
}

TEST_F(CommandTest, AFailedSwitchOnFailsTheCommandAndWritesNothing) {
  writeSettings("broken");
  // Kept outside type(), whose return value would be lost when the exception passes through it.
  Text sResult = u"(untouched)";
  EXPECT_THROW(velmora.ParseCommand(u"/xdorvo", u"on", {}, sResult), Error);
  EXPECT_EQ(sResult, u"(untouched)");
}

}  // namespace
}  // namespace velmora::testing
