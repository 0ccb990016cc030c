// Lower-casing a whole list's names in one call gives what lower-casing each unit gives, with
// ASCII runs of any length broken anywhere by units outside ASCII.
#include <gtest/gtest.h>

#include "posix/LowerCase.h"

namespace velmora::testing {
namespace {

Text unitByUnit(const Text& sText) {
  Text sOut;
  for (const char16_t c : sText) sOut.push_back(posix::lowerUnit(c));
  return sOut;
}

TEST(LowerCaseTest, AWholeTextLowersAsItsUnitsDo) {
  Text sEvery;
  for (char32_t c = 1; c <= 0xFFFF; ++c) sEvery.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(posix::lowerText(sEvery), unitByUnit(sEvery));
  EXPECT_EQ(posix::lowerText(u"ABCXYZ@[`{ abcxyz"), u"abcxyz@[`{ abcxyz");
  for (std::size_t nLength = 0; nLength <= 20; ++nLength) {
    for (std::size_t nAt = 0; nAt < nLength; ++nAt) {
      Text sText(nLength, u'Q');
      sText[nAt] = u'\u00c9';
      EXPECT_EQ(posix::lowerText(sText), unitByUnit(sText)) << nLength << " " << nAt;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
