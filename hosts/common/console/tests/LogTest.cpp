// Log lines: levels, the journal's and a file's form, escapes that keep a contact's names
// from breaking or faking a line, and the audit lines built from them.
#include "hosts/common/console/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/common/console/Audit.h"
#include "hosts/common/console/tests/TempFolder.h"

namespace velmora::hosts {
namespace {

using namespace std::chrono_literals;

// The two forms differ in the quotes: quoteForLog wraps the value and escapes a quote inside it,
// while escapeForLog leaves quotes alone. Both double a backslash, so an escape written by the log
// cannot be confused with the same characters in the text.
TEST(LogText, EscapesWhatCouldBreakOrFakeALine) {
  struct Case {
    std::string sText;
    const char* pEscaped;
    const char* pQuoted;
  };
  // The text with the NUL gives its length, 16, since a plain literal would end at that byte. The
  // separators U+0085, U+2028 and U+2029 are escaped because some readers break lines there, while
  // other well-formed UTF-8 is kept. In "\xc3(" the lead byte has no continuation, so it alone is
  // escaped and the bracket stays.
  const Case cases[] = {
      {"Notes.txt", "Notes.txt", "\"Notes.txt\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td", "\"a\\nb\\rc\\td\""},
      {std::string("nul\0esc\x1b[31mdel\x7f", 16), "nul\\x00esc\\x1b[31mdel\\x7f",
       "\"nul\\x00esc\\x1b[31mdel\\x7f\""},
      {"C:\\share\\n", "C:\\\\share\\\\n", "\"C:\\\\share\\\\n\""},
      {"x\" outcome=offered", "x\" outcome=offered", "\"x\\\" outcome=offered\""},
      {"\xc2\x85next\xe2\x80\xa8line\xe2\x80\xa9", "\\u0085next\\u2028line\\u2029",
       "\"\\u0085next\\u2028line\\u2029\""},
      {"caf\xc3\xa9 \xe6\x9b\xb2.ogg", "caf\xc3\xa9 \xe6\x9b\xb2.ogg",
       "\"caf\xc3\xa9 \xe6\x9b\xb2.ogg\""},
      {"bad\xff\xc3(", "bad\\xff\\xc3(", "\"bad\\xff\\xc3(\""},
      {"", "", "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeForLog(c.sText), c.pEscaped);
    EXPECT_EQ(quoteForLog(c.sText), c.pQuoted);
  }
}

TEST(LogText, ALongValueIsCutAtACharacterAndSaysItsLength) {
  // The two bytes of the accented letter are the 512th and 513th, across the limit of 512. Cutting
  // there would leave half a character, so the value ends after the 511 letters before it.
  const std::string sLong = std::string(511, 'a') + "\xc3\xa9" + std::string(600, 'b');
  const std::string sQuoted = quoteForLog(sLong);
  // The length told is that of the whole text in bytes, 511 + 2 + 600 = 1113, not of what was cut
  // off.
  EXPECT_EQ(sQuoted, "\"" + std::string(511, 'a') + "...[1113 bytes]\"");
  // Exactly 512 bytes still fit, so nothing is cut and no length is added.
  EXPECT_EQ(quoteForLog(std::string(512, 'a')), "\"" + std::string(512, 'a') + "\"");
}

// Names are matched exactly: a capital letter, a short form such as "warn", or a number gives no
// level. Each accepted name must also come back unchanged from logLevelName, so the two functions
// have to be changed together.
TEST(LogLevels, NamesAndTheirPriorities) {
  const std::pair<const char*, std::optional<LogLevel>> cases[] = {
      {"error", LogLevel::Error},   {"warning", LogLevel::Warning},
      {"notice", LogLevel::Notice}, {"info", LogLevel::Info},
      {"debug", LogLevel::Debug},   {"Info", std::nullopt},
      {"warn", std::nullopt},       {"", std::nullopt},
      {"6", std::nullopt},
  };
  for (const auto& [pName, level] : cases) {
    EXPECT_EQ(parseLogLevel(pName), level) << pName;
    if (level) {
      EXPECT_EQ(logLevelName(*level), pName);
    }
  }
}

// The journal form starts with the syslog priority in angle brackets, 5 for a notice and 3 for an
// error, and leaves out the time. The plain form writes the time in UTC with milliseconds, then
// the level's name. Both add the one newline that ends the line.
TEST(LogLines, JournalLinesCarryThePriorityAndOthersTheTime) {
  const auto when = std::chrono::system_clock::time_point(1798282446123ms);  // 2026-12-26
  EXPECT_EQ(formatLogLine(LogForm::Journal, LogLevel::Notice, "request x", when), "<5>request x\n");
  EXPECT_EQ(formatLogLine(LogForm::Plain, LogLevel::Warning, "lost\nthe link", when),
            "2026-12-26T10:54:06.123Z warning lost\\nthe link\n");
  // A backslash and quotes pass through here, unlike in escapeForLog. Audit messages arrive with
  // their values already quoted, and doubling their backslashes again would spoil them.
  EXPECT_EQ(formatLogLine(LogForm::Journal, LogLevel::Error, "C:\\x \"y\"", when),
            "<3>C:\\x \"y\"\n");
}

// The variable names a stream as device and inode, "dev:ino", and the journal form is chosen only
// when that is the very file behind the descriptor. A process whose output was redirected to a
// file may still inherit the variable, and its lines then need the time.
TEST(LogLines, TheJournalFormOnlyForTheJournalsOwnStream) {
  testing::TempFolder temp;
  temp.write("log", "");
  const int nFd = ::open((temp / "log").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(nFd, 0);
  struct stat info {};
  // The numbers are read from the open descriptor that is later passed to logFormOf, so sSame is
  // sure to describe the same file.
  ASSERT_EQ(::fstat(nFd, &info), 0);
  const std::string sSame = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  // The same device with the next inode: matching the device alone must not be enough.
  const std::string sOther = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  const std::pair<const char*, LogForm> cases[] = {
      {sSame.c_str(), LogForm::Journal}, {sOther.c_str(), LogForm::Plain},
      {nullptr, LogForm::Plain},         {"", LogForm::Plain},
      {"garbage", LogForm::Plain},       {(sSame + "x").c_str(), LogForm::Plain},
  };
  for (const auto& [pVariable, form] : cases) {
    EXPECT_EQ(logFormOf(nFd, pVariable), form) << (pVariable ? pVariable : "(unset)");
  }
  ::close(nFd);
}

TEST(LogLines, KeepsTheLevelAndAboveOneLineAnEvent) {
  std::vector<std::string> lines;
  // The sink gets a view, so the line is copied into the vector rather than kept as a view.
  Log log(LogLevel::Notice, LogForm::Journal,
          [&](std::string_view sLine) { lines.emplace_back(sLine); });
  log.debug("chatter");
  log.info("more chatter");
  log.notice("request a");
  log.error("two\nlines");
  EXPECT_FALSE(log.keeps(LogLevel::Info));
  // The threshold can change while the log is in use, and it acts only on later calls: the
  // "chatter" dropped above does not come back.
  log.setThreshold(LogLevel::Debug);
  log.debug("now kept");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"<5>request a\n", "<3>two\\nlines\n", "<7>now kept\n"}));
}

// Text that may come from outside, such as the contact, the request, a name or a reason, is
// quoted, while the outcome words and the numbers are written bare. A reader can therefore split
// the line at spaces outside quotes.
TEST(AuditLines, RequestsSayWhoAskedWhatAndWhatWasDone) {
  const std::string sContact = "bob!~b@host.example";
  const std::tuple<const char*, RequestOutcome, const char*> cases[] = {
      {"!dir", Listed{12}, "outcome=listed entries=12"},
      {"!get Notes.txt", Offered{"Notes.txt", 70}, "outcome=offered name=\"Notes.txt\" size=70"},
      {"!cd ../..", Refused{"Path not found"}, "outcome=refused reason=\"Path not found\""},
      {"!begin", Answered{"session begun"}, "outcome=answered what=\"session begun\""},
  };
  for (const auto& [pRequest, outcome, pFields] : cases) {
    // The expected request is built with quoteForLog, so this loop checks the fields and their
    // order. The escaping inside a whole line is spelled out by hand in the check after it.
    EXPECT_EQ(
        auditRequest(sContact, pRequest, outcome),
        "request contact=\"bob!~b@host.example\" request=" + quoteForLog(pRequest) + " " + pFields);
  }
  // A name chosen to look like the end of the line and a second event stays inside its value.
  EXPECT_EQ(auditRequest("eve", "!get x\" outcome=refused\nrequest contact=\"alice", Listed{0}),
            "request contact=\"eve\" request=\"!get x\\\" outcome=refused\\nrequest "
            "contact=\\\"alice\" outcome=listed entries=0");
}

TEST(AuditLines, TransfersSayHowTheyEnded) {
  // 30 is the bytes moved and 70 the file's size. The duration of 1250 ms is written as seconds
  // with three decimals, 1.250.
  TransferRecord record{"bob@b.test",        "Song.ogg",          30, 70, 1250ms,
                        TransferEnding::Cut, std::string(64, 'a')};
  const std::pair<TransferEnding, const char*> cases[] = {
      {TransferEnding::Acknowledged, "acknowledged"},
      {TransferEnding::Cut, "cut"},
      {TransferEnding::TimedOut, "timed-out"},
      {TransferEnding::Stopped, "stopped"},
  };
  for (const auto& [ending, pName] : cases) {
    // Only the ending changes from case to case. Even the acknowledged one keeps bytes=30 of
    // size=70, as the line reports the record's figures as they are.
    record.ending = ending;
    EXPECT_EQ(auditTransferEnd(record),
              "transfer contact=\"bob@b.test\" name=\"Song.ogg\" outcome=" + std::string(pName) +
                  " bytes=30 size=70 seconds=1.250 sha256=\"" + std::string(64, 'a') + "\"");
  }
}

}  // namespace
}  // namespace velmora::hosts
