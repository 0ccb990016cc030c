/*
 * Checks that a notify message is a tab, a five-character code and the text, both when it is built
 * and when it is split again.
 */
#include <gtest/gtest.h>

#include "session/NotifyMessage.h"

namespace velmora::session {
namespace {

TEST(NotifyMessage, BuildsTabCodeAndText) {
  EXPECT_EQ(buildNotifyMessage(code::kGet, u"!get Notes.txt"), u"\tget--!get Notes.txt");
}

TEST(NotifyMessage, SplitsTheFiveCodeCharactersFromTheRest) {
  const auto message = splitNotifyMessage(u"\tcd---!cd Photos");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->sCode, u"cd---");
  EXPECT_EQ(message->sText, u"!cd Photos");
  EXPECT_FALSE(splitNotifyMessage(u"hello"));
  EXPECT_FALSE(splitNotifyMessage(u"\tdir-"));  // too short for a code
  // The tab has to be the very first character, so one leading space is enough to refuse the
  // message.
  EXPECT_FALSE(splitNotifyMessage(u" \tdir--!dir"));
}

}  // namespace
}  // namespace velmora::session
