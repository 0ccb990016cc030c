// velmora-chat's own pieces: the host commands, the script reader, the scripted window's way
// up, the fixed clock and the notice box.
#include <gtest/gtest.h>

#include "hosts/chat/ChatUi.h"
#include "hosts/chat/ConsoleTranscript.h"
#include "hosts/chat/HostClock.h"
#include "hosts/chat/HostCommand.h"
#include "hosts/chat/Script.h"

namespace velmora::hosts::chat {
namespace {

TEST(HostCommand, OnlyADotAndALetterMakeAHostCommand) {
  using Kind = HostCommand::Kind;
  struct Case {
    std::string_view sLine;
    Kind kind;
    std::string_view sArgument;
  };
  // What sArgument holds depends on the kind: the trimmed rest for a known command, the word
  // without its dot for an unknown one, and the text to send for chat. Names are matched whole and
  // with their case, so .asx and .Quit are unknown, and the dot must be the very first character.
  const Case kCases[] = {
      {".as contact", Kind::As, "contact"},
      {".as   contact  ", Kind::As, "contact"},
      {".as", Kind::As, ""},
      {".who", Kind::Who, ""},
      {".files you", Kind::Files, "you"},
      {".help", Kind::Help, ""},
      {".quit", Kind::Quit, ""},
      {".exit", Kind::Quit, ""},
      {".asx", Kind::Unknown, "asx"},
      {".Quit", Kind::Unknown, "Quit"},
      // Chat: a doubled dot before a letter loses one dot; anything else stays as typed.
      {"..help me", Kind::Chat, ".help me"},
      {"...", Kind::Chat, "..."},
      {".. ok", Kind::Chat, ".. ok"},
      {". ok", Kind::Chat, ". ok"},
      {".5 litres", Kind::Chat, ".5 litres"},
      {".", Kind::Chat, "."},
      {"/xdorvo on", Kind::Chat, "/xdorvo on"},
      {" .quit", Kind::Chat, " .quit"},
  };
  for (const Case& c : kCases) {
    const HostCommand command = parseHostCommand(c.sLine);
    EXPECT_EQ(command.kind, c.kind) << c.sLine;
    EXPECT_EQ(command.sArgument, c.sArgument) << c.sLine;
  }
}

TEST(Script, ReadsSpeakersWindowAnswersAndDirectives) {
  const Script script = parseScript(
      "# a comment\r\n"
      "@users you, contact third\r\n"
      "\r\n"
      "you: /xdorvo on\r\n"
      "  you: @window open My Share\n"
      "you: @window 2\n"
      "you: @window drive e\n"
      "you: @window ..\n"
      "you: @window set\n"
      "@expect error 62\n"
      "@wait 30\n"
      "contact:  two blanks, one stays \n"
      "contact:\n");
  EXPECT_EQ(script.users, (std::vector<std::string>{"you", "contact", "third"}));
  ASSERT_EQ(script.steps.size(), 9u);
  EXPECT_EQ(script.steps[0].sText, "/xdorvo on");
  EXPECT_EQ(script.steps[0].nLine, 4);
  EXPECT_FALSE(script.steps[0].expectation.bFailure);
  EXPECT_EQ(script.steps[1].kind, ScriptStep::Kind::Window);
  EXPECT_EQ(script.steps[1].window.describe(), "open My Share");
  EXPECT_EQ(script.steps[2].window.describe(), "2");
  // The drive letter is folded to upper case, while the folder name of "open" keeps its spelling.
  EXPECT_EQ(script.steps[3].window.describe(), "drive E");
  EXPECT_EQ(script.steps[4].window.kind, WindowAnswer::Kind::Up);
  EXPECT_EQ(script.steps[5].window.kind, WindowAnswer::Kind::Set);
  EXPECT_EQ(script.steps[6].kind, ScriptStep::Kind::Wait);
  EXPECT_EQ(script.steps[6].nSeconds, 30);
  // The expectation skips the wait and belongs to the next typed line only.
  EXPECT_EQ(script.steps[7].sText, " two blanks, one stays ");
  EXPECT_TRUE(script.steps[7].expectation.bFailure);
  EXPECT_EQ(script.steps[7].expectation.errorNumber, 62);
  // A speaker with nothing after the colon still makes a step, with empty text.
  EXPECT_EQ(script.steps[8].sText, "");
  EXPECT_FALSE(script.steps[8].expectation.bFailure);
}

TEST(Script, RefusesWhatItCannotReadAndNamesTheLine) {
  struct Case {
    const char* sSource;
    int nLine;
  };
  const Case kCases[] = {
      {"you: hi\n@bogus\n", 2},
      {"you hi\n", 1},
      {": hi\n", 1},
      {"y u: hi\n", 1},
      {"you: hi\n@users a b\n", 2},
      {"@users\n", 1},
      {"you: hi\n@expect error\n", 2},
      {"you: hi\n@expect failure\n", 2},  // nothing follows it
      {"@expect failure\nyou: @window set\n", 1},
      {"you: @window up\n", 1},
      {"you: @window open\n", 1},
      {"you: @window drive EF\n", 1},
      {"@wait soon\n", 1},
  };
  for (const Case& c : kCases) {
    try {
      parseScript(c.sSource);
      // Reached only when parsing did not throw. Another exception type would pass the handler and
      // fail the whole test.
      ADD_FAILURE() << "accepted: " << c.sSource;
    } catch (const ScriptError& error) {
      EXPECT_EQ(error.line(), c.nLine) << c.sSource << " -> " << error.what();
    }
  }
}

TEST(Script, SpeakersMustBeInTheConversation) {
  // The wait has no speaker, so it must pass the check; only "third" is missing from the second
  // list.
  const Script script = parseScript("you: hi\n@wait 3\nthird: hi\n");
  EXPECT_NO_THROW(checkSpeakers(script, {"you", "third"}));
  EXPECT_THROW(checkSpeakers(script, {"you", "contact"}), ScriptError);
}

TEST(ScriptedWindow, GoesUpOneDirectoryAndStopsAtTheDrive) {
  EXPECT_EQ(parentDirectory(u"E:\\share\\Music"), u"E:\\share");
  EXPECT_EQ(parentDirectory(u"E:\\share\\Music\\"), u"E:\\share");
  // Directly below the drive the result keeps its backslash, and the root is its own parent, so
  // going up repeatedly ends there. A closing backslash on a longer path is ignored.
  EXPECT_EQ(parentDirectory(u"E:\\share"), u"E:\\");
  EXPECT_EQ(parentDirectory(u"E:\\"), u"E:\\");
  EXPECT_EQ(parentDirectory(u"E:"), u"E:");
}

TEST(HostClock, AFixedClockMovesOnlyWhenAdvancedAndCrossesMidnight) {
  const auto start = parseTimeOfDay("23:59:30");
  ASSERT_TRUE(start);
  HostClock clock = HostClock::fixedAt(*start);
  EXPECT_EQ(toUtf8(platform::formatTimeOfDay(clock.now())), "23:59:30");
  clock.advance(29);
  EXPECT_EQ(toUtf8(platform::formatTimeOfDay(clock.now())), "23:59:59");
  // The minute number runs on across days: from 23:59:59 to 00:00:00 it grows by 1 instead of
  // falling back by 1439, and nDay grows by 1 with it.
  const long long nBefore = platform::minuteNumber(clock.now());
  clock.advance(1);
  EXPECT_EQ(toUtf8(platform::formatTimeOfDay(clock.now())), "00:00:00");
  EXPECT_EQ(clock.now().nDay, start->nDay + 1);
  EXPECT_EQ(platform::minuteNumber(clock.now()) - nBefore, 1);
}

TEST(HostClock, ReadsOnlyTwoDigitFieldsInRange) {
  EXPECT_TRUE(parseTimeOfDay("00:00:00"));
  EXPECT_TRUE(parseTimeOfDay("23:59:59"));
  // Refused are values one past each range, a single digit, a missing field, other separators, a
  // trailing blank, letters and empty input.
  for (const char* sBad : {"24:00:00", "10:60:00", "10:00:60", "1:00:00", "10:00", "10-00-00",
                           "10:00:00 ", "aa:bb:cc", ""}) {
    EXPECT_FALSE(parseTimeOfDay(sBad)) << sBad;
  }
}

TEST(NoticeBox, EveryLineOfTheBoxIsAsWideAsTheOthers) {
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "é" is two bytes but one
  // column. Comparing byte lengths would report a correct box as crooked once the notice has
  // accents.
  auto columns = [](const std::string& s) {
    return std::count_if(s.begin(), s.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  for (const TextView sText : {TextView(u"x"), TextView(u"Server Enabled at 10:00:01"),
                               TextView(u"short\r\na much longer second line of the notice\r\n"),
                               TextView(u"Gr\u00fc\u00dfe, \u00e9t\u00e9")}) {
    const std::vector<std::string> box = noticeBox(sText);
    // Stops the test here if the box is too short, since front() on an empty vector is undefined.
    ASSERT_GE(box.size(), 3u);
    EXPECT_NE(box.front().find("MSN Messenger Velmora"), std::string::npos);
    for (const std::string& sLine : box) {
      EXPECT_EQ(columns(sLine), columns(box.front())) << sLine;
    }
  }
}

}  // namespace
}  // namespace velmora::hosts::chat
