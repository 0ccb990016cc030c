/*
 * Pins the rules for spelling backslash paths: cutting a path to its parent, joining a name to a
 * directory, taking the last name and settling how a directory ends. The cases compare plain text
 * and need no folder on disk.
 */
#include <gtest/gtest.h>

#include "platform/PathRules.h"

namespace velmora::platform {
namespace {

TEST(PathRules, CutFormIsTheTextBeforeTheLastBackslashPastTheFirstCharacter) {
  const struct {
    TextView sPath, sCut;
  } kCases[] = {
      {u"D:\\", u"D:"},
      {u"D:\\Share", u"D:"},
      {u"D:\\Share\\Music", u"D:\\Share"},
      {u"\\\\host\\share\\docs", u"\\\\host\\share"},
      {u"\\x", u"\\x"},  // a backslash in first place does not count
      {u"", u""},
  };
  for (const auto& c : kCases) EXPECT_EQ(cutForm(c.sPath), c.sCut) << toUtf8(c.sPath);
}

TEST(PathRules, JoinAddsABackslashExceptAtADriveRoot) {
  EXPECT_EQ(joinPath(u"E:\\Share", u"A"), u"E:\\Share\\A");
  EXPECT_EQ(joinPath(u"E:\\", u"A"), u"E:\\A");
  EXPECT_EQ(joinPath(u"E:\\", u"Photos"), u"E:\\Photos");
  EXPECT_EQ(joinPath(u"E:\\A", u"B"), u"E:\\A\\B");
}

TEST(PathRules, NameAndDirectorySpelling) {
  EXPECT_EQ(nameOf(u"E:\\Share\\Music"), u"Music");
  EXPECT_EQ(nameOf(u"Music"), u"Music");
  // A bare drive gains the backslash that makes it a root and a root keeps its own, while a deeper
  // directory loses both of its trailing ones.
  EXPECT_EQ(normalizedDirectory(u"E:"), u"E:\\");
  EXPECT_EQ(normalizedDirectory(u"E:\\"), u"E:\\");
  EXPECT_EQ(normalizedDirectory(u"E:\\Share\\\\"), u"E:\\Share");
}

}  // namespace
}  // namespace velmora::platform
