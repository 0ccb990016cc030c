// How the host reads typed lines and the "#/dropfile " lines of sent text.
#include <gtest/gtest.h>

#include "hosts/common/TypedLine.h"

namespace velmora::hosts {
namespace {

TEST(SplitCommandLine, SplitsAtTheFirstBlankAndKeepsTheRestAsTyped) {
  struct Case {
    TextView sLine;
    TextView sCommand;
    TextView sArg;
  };
  const Case kCases[] = {
      {u"/xclient get My Notes.txt", u"/xclient", u"get My Notes.txt"},
      {u"/xdorvo on", u"/xdorvo", u"on"},
      {u"/xdorvo", u"/xdorvo", u""},
      {u"/xdorvo ", u"/xdorvo", u""},
      // Only the one blank after the word goes; the plug-in sees any further ones.
      {u"/xclient  get  x ", u"/xclient", u" get  x "},
      {u"/XClient STATUS", u"/XClient", u"STATUS"},
      {u"/me waves", u"/me", u"waves"},
      {u"//x y", u"//x", u"y"},
  };
  for (const Case& c : kCases) {
    const auto command = splitCommandLine(c.sLine);
    ASSERT_TRUE(command) << toUtf8(c.sLine);
    EXPECT_EQ(command->sCommand, c.sCommand) << toUtf8(c.sLine);
    EXPECT_EQ(command->sCommandArg, c.sArg) << toUtf8(c.sLine);
  }
}

TEST(SplitCommandLine, ChatIsNoCommand) {
  for (const TextView sLine : {u"", u"/", u"/ x", u"hello /xdorvo on", u" /xdorvo on",
                               u"#/dropfile E:\\x", u"\t/xdorvo"}) {
    EXPECT_FALSE(splitCommandLine(sLine)) << toUtf8(sLine);
  }
}

TEST(SeparateDropFiles, TakesEachDropFileLineWholeAndShowsTheRest) {
  struct Case {
    TextView sMessage;
    TextView sShown;
    std::vector<Text> dropFiles;
  };
  const Case kCases[] = {
      {u"Downloading file 'My Notes.txt'\r\n#/dropfile E:\\Share\\My Notes.txt",
       u"Downloading file 'My Notes.txt'",
       {u"E:\\Share\\My Notes.txt"}},
      // The path is the whole rest of the line: blanks at its end, quotes and all.
      {u"x\r\n#/dropfile E:\\a b \r\n", u"x\r\n", {u"E:\\a b "}},
      {u"#/dropfile E:\\\"q\".txt", u"", {u"E:\\\"q\".txt"}},
      {u"a\n#/dropfile E:\\1\nb\r\n#/dropfile E:\\2", u"a\r\nb", {u"E:\\1", u"E:\\2"}},
      // Not a drop-file line: another case, no blank, or not at the start of the line.
      {u"#/DROPFILE E:\\x", u"#/DROPFILE E:\\x", {}},
      {u"#/dropfileE:\\x", u"#/dropfileE:\\x", {}},
      {u"see #/dropfile E:\\x", u"see #/dropfile E:\\x", {}},
      {u"Directory does not exist\r\n#Currently browsing: E:\\",
       u"Directory does not exist\r\n#Currently browsing: E:\\",
       {}},
      {u"#/dropfile ", u"", {u""}},
  };
  for (const Case& c : kCases) {
    const OutgoingText text = separateDropFiles(c.sMessage);
    EXPECT_EQ(text.sShown, c.sShown) << toUtf8(c.sMessage);
    EXPECT_EQ(text.dropFiles, c.dropFiles) << toUtf8(c.sMessage);
  }
}

}  // namespace
}  // namespace velmora::hosts
