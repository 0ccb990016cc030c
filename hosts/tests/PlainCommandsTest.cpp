// The host's own parts of the plain "!" commands: its help, which names how a file arrives on
// the host, and which requests may bring a file.
#include <gtest/gtest.h>

#include "hosts/common/PlainCommands.h"

namespace velmora::hosts {
namespace {

TEST(PlainCommands, HelpSaysHowToSendAndHowAFileArrives) {
  const std::vector<Text> lines = splitLines(plainCommandHelp({u"a chat message", u"as a link"}));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], u"Commands (send each as a chat message to me):");
  EXPECT_EQ(lines[4], u"!get NAME - have a file sent to you as a link");
  for (const Text& sLine : lines) EXPECT_FALSE(sLine.empty());
}

TEST(PlainCommands, RequestsThatMayBringAFile) {
  const std::pair<TextView, bool> cases[] = {
      {u"\tget--Notes.txt", true},
      {u"\tdir--", true},
      {u"\tbegin", false},
      {u"\tcd---Music", false},
      {u"!get Notes.txt", true},
      {u"!GET x", true},
      {u"!dir", true},
      {u"!directory", false},
      {u"!cd Music", false},
      {u"!", false},
      {u"get x", false},
      {u"", false},
  };
  for (const auto& [sRequest, bMay] : cases) {
    EXPECT_EQ(mayBeAnsweredWithFile(sRequest), bMay) << toUtf8(sRequest);
  }
}

}  // namespace
}  // namespace velmora::hosts
