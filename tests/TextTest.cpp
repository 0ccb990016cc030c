#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace velmora {
namespace {

TEST(Text, Utf8RoundTripsEveryPlane) {
  const Text sText = u"a\u00e9\u4e2d\U0001F600z";
  EXPECT_EQ(fromUtf8(toUtf8(sText)), sText);
  EXPECT_EQ(toUtf8(u"\u00e9"), "\xc3\xa9");
}

TEST(Text, Utf8EncodesEachFormAtEveryPlaceAroundAsciiRuns) {
  // Each form between ASCII runs of every length around the eight and sixteen units copied at
  // once, so that a form falls at each place of such a run and the runs after it are copied
  // again.
  struct Case {
    Text sUnits;
    std::string sBytes;
  };
  const Case cases[] = {{u"\u00e9", "\xc3\xa9"},
                        {u"\u07ff", "\xdf\xbf"},
                        {u"\u0800", "\xe0\xa0\x80"},
                        {u"\u4e2d", "\xe4\xb8\xad"},
                        {u"\uffff", "\xef\xbf\xbf"},
                        {u"\U0001F600", "\xf0\x9f\x98\x80"},
                        {Text(1, char16_t{0xD800}), "\xef\xbf\xbd"},   // a lone high half
                        {Text(1, char16_t{0xDC00}), "\xef\xbf\xbd"}};  // a lone low half
  for (const Case& c : cases) {
    for (std::size_t nBefore = 0; nBefore <= 33; ++nBefore) {
      for (const std::size_t nAfter : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
        const Text sText = Text(nBefore, u'a') + c.sUnits + Text(nAfter, u'z');
        const std::string sWanted = std::string(nBefore, 'a') + c.sBytes + std::string(nAfter, 'z');
        EXPECT_EQ(toUtf8(sText), sWanted) << c.sBytes << " after " << nBefore;
      }
    }
  }
}

TEST(Text, InvalidUtf8IsReplacedAndDetected) {
  for (const std::string s : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(isValidUtf8(s)) << s;
    EXPECT_EQ(fromUtf8(s).find(u'\uFFFD'), 0u) << s;
  }
  EXPECT_TRUE(isValidUtf8("plain \xc3\xa9"));
}

TEST(Text, DecimalHasNoLeadingZerosAndASign) {
  EXPECT_EQ(decimal(0), u"0");
  EXPECT_EQ(decimal(1), u"1");
  EXPECT_EQ(decimal(-1439), u"-1439");
}

TEST(Text, AsciiCaseChangesOnlyTheTwentySixLetters) {
  // The neighbours of A-Z and a-z, and letters past ASCII, stay as they are.
  EXPECT_EQ(lowerAscii(u"@AZ[`az{\u00C9\u0130\uFF21"), u"@az[`az{\u00C9\u0130\uFF21");
  EXPECT_EQ(lowerAscii("@AZ[ Ma\xC3\x89"), "@az[ ma\xC3\x89");
  EXPECT_EQ(upperAscii(u'`'), u'`');
  EXPECT_EQ(upperAscii('q'), 'Q');
  EXPECT_EQ(upperAscii(u'{'), u'{');
  struct Case {
    std::string_view a, b;
    bool bEqual;
  };
  for (const Case& c : {Case{"GetPublishInfo", "getpublishinfo", true}, Case{"Send", "SEND", true},
                        Case{"Send", "Sends", false}, Case{"[x]", "{x}", false},
                        Case{"\xC3\x89", "\xC3\xA9", false}, Case{"", "", true}}) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.bEqual) << c.a << " / " << c.b;
    EXPECT_EQ(equalsIgnoringAsciiCase(fromUtf8(c.a), fromUtf8(c.b)), c.bEqual)
        << c.a << " / " << c.b;
  }
}

TEST(Clock, TimeOfDayIsTwoDigitsEach) {
  EXPECT_EQ(platform::formatTimeOfDay({2026, 1, 1, 0, 0, 0}), u"00:00:00");
  EXPECT_EQ(platform::formatTimeOfDay({2026, 1, 1, 23, 5, 9}), u"23:05:09");
}

TEST(Clock, MinuteNumbersCountAcrossMidnightAndMonths) {
  using platform::minuteNumber;
  EXPECT_EQ(minuteNumber({2026, 12, 23, 0, 1, 0}) - minuteNumber({2026, 12, 22, 23, 59, 59}), 2);
  EXPECT_EQ(minuteNumber({2027, 1, 1, 0, 0, 0}) - minuteNumber({2026, 12, 31, 23, 59, 0}), 1);
  EXPECT_EQ(minuteNumber({2024, 3, 1, 0, 0, 0}) - minuteNumber({2024, 2, 28, 0, 0, 0}), 2 * 1440);
  // 2100 is no leap year, 2000 was.
  EXPECT_EQ(minuteNumber({2100, 3, 1, 0, 0, 0}) - minuteNumber({2100, 2, 28, 0, 0, 0}), 1440);
  EXPECT_EQ(minuteNumber({2000, 3, 1, 0, 0, 0}) - minuteNumber({2000, 2, 28, 0, 0, 0}), 2 * 1440);
}

}  // namespace
}  // namespace velmora
