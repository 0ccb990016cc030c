// The native platform under the core: the drive-letter namespace, directory passes, text files
// and the own folder.
#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/Error.h"
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

class PlatformTest : public ShareTest {
 protected:
  // Typing user() as the Services interface keeps these tests to the calls the core itself can
  // make.
  platform::Services& native() { return user(); }
};

TEST_F(PlatformTest, ATextFileWrittenInPiecesIsTheWholeText) {
  // The cuts fall where UTF-16 is fragile. A high half ends one piece and its low half starts the
  // next, so the writer must carry it over to form one character. Later a high half is followed by
  // a plain letter and a low half follows a space, so both stay unpaired. The empty piece adds
  // nothing, and the last high half can only be settled by the commit, since no further piece
  // comes.
  const std::vector<Text> pieces = {
      Text(300000, u'x'), u"\u00e9\xD83D", u"\xDE00 pair", Text(200000, u'\u0416'),
      u"\xD83D",          u"lone ",        u"\xDC00",      u"",
      u"end\xD83D"};
  Text sWhole;
  const std::unique_ptr<platform::TextFileWriter> file =
      native().createTextFile(ownDos() + u"\\pieces.txt", platform::Durability::Transient);
  for (const Text& sPiece : pieces) {
    file->write(sPiece);
    sWhole += sPiece;
  }
  // The content reaches its path only with the commit; a writer dropped before it leaves whatever
  // was there.
  file->commit();
  native().writeTextFile(ownDos() + u"\\whole.txt", sWhole);
  // Comparing the two files byte for byte spares the test from spelling out how unpaired halves
  // are encoded: cutting the text must make no difference.
  EXPECT_EQ(readFile(own("pieces.txt")), readFile(own("whole.txt")));
}

TEST_F(PlatformTest, EachComponentIsFoundWithoutRegardToCase) {
  makeFile("Music/Album/Track.mp3");
  // The folders were made as Music/Album, so on a case-sensitive file system each component has to
  // be matched against the real entries. The names that come back keep the spelling on disk, not
  // that of the request.
  const platform::DirectoryContents contents = native().readDirectory(u"e:\\MUSIC\\album");
  EXPECT_EQ(sortedNames(contents.files), std::vector<Text>{u"Track.mp3"});
  EXPECT_TRUE(native().isPlainFile(u"E:\\music\\ALBUM\\track.MP3"));
}

TEST_F(PlatformTest, ADirectoryPassSplitsSubdirectoriesAndFiles) {
  makeDirectory("d/Sub");
  makeFile("d/file.txt");
  makeFile("d/.hidden");
  const platform::DirectoryContents contents = native().readDirectory(dos("d"));
  EXPECT_EQ(sortedNames(contents.subdirectories), std::vector<Text>{u"Sub"});
  // The comparison is with the complete list, so it also proves that .hidden was left out.
  EXPECT_EQ(sortedNames(contents.files), std::vector<Text>{u"file.txt"});
}

TEST_F(PlatformTest, APassOfTheSubdirectoriesAloneKeepsThemAndNoFile) {
  makeDirectory("d/Sub");
  makeDirectory("d/Zw\u00f6lf");
  makeDirectory("d/.hiddenSub");
  makeFile("d/file.txt");
  makeFile("d/Sub/inner.txt");
  const std::unique_ptr<platform::DirectoryHandle> d = native().openDirectory(dos("d"));
  // Both passes use the same handle, so the second has to start again from the first entry and not
  // where the earlier pass stopped.
  const platform::DirectoryContents all = native().readOpenedDirectory(*d, platform::Entries::All);
  const platform::DirectoryContents subdirectories =
      native().readOpenedDirectory(*d, platform::Entries::Subdirectories);
  EXPECT_EQ(sortedNames(subdirectories.subdirectories), sortedNames(all.subdirectories));
  // The names are sorted first because a directory pass promises no order. The hidden folder is
  // missing from both passes.
  EXPECT_EQ(sortedNames(subdirectories.subdirectories), (std::vector<Text>{u"Sub", u"Zw\u00f6lf"}));
  EXPECT_TRUE(subdirectories.files.empty());
  EXPECT_EQ(sortedNames(all.files), std::vector<Text>{u"file.txt"});
}

TEST_F(PlatformTest, MissingDirectoriesAndDrivesFailClearly) {
  // An unmapped drive letter has its own error, while a path without a drive fails just like a
  // missing folder on a mapped one.
  const struct {
    TextView sPath;
    ErrorNumber number;
  } kCases[] = {
      {u"E:\\missing", ErrorNumber::PathNotFound},
      {u"Q:\\", ErrorNumber::DeviceUnavailable},
      {u"relative\\path", ErrorNumber::PathNotFound},
  };
  for (const auto& c : kCases) {
    try {
      native().readDirectory(Text(c.sPath));
      ADD_FAILURE() << toUtf8(c.sPath);
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), c.number) << toUtf8(c.sPath);
    }
  }
}

TEST_F(PlatformTest, TextFilesAreWrittenWholeAndReadByFirstLine) {
  const Text sPath = ownDos() + u"\\Some.txt";
  native().writeTextFile(sPath, u"caf\u00e9|one\r\ntwo\r\n");
  // The line end is stripped and the bar is kept, since splitting into fields is left to the
  // caller. The accented letter shows that the bytes are decoded as UTF-8.
  EXPECT_EQ(native().readFirstLine(ownDos() + u"\\some.TXT"), u"caf\u00e9|one");
  native().writeTextFile(ownDos() + u"\\SOME.txt", u"short\r\n");  // replaces the same file
  EXPECT_EQ(readFile(own("Some.txt")), "short\r\n");
  // A single entry proves two things: SOME.txt was matched to the existing Some.txt instead of
  // becoming a second file, and no temporary file stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own()), {}), 1);
  try {
    native().readFirstLine(ownDos() + u"\\none.txt");
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), ErrorNumber::FileNotFound);
  }
}

TEST_F(PlatformTest, TheFirstLineEndsAtTheFirstCrOrLf) {
  struct Case {
    const char* sName;
    std::string sContent;
    std::optional<Text> sLine;  // nothing: "Input past end of file"
  };
  const std::string sLong(5000, 'x');  // longer than one read
  const Case cases[] = {
      {"crlf.txt", "one\r\ntwo", u"one"},
      {"lone-cr.txt", "one\rtwo", u"one"},
      {"lone-lf.txt", "one\ntwo", u"one"},
      {"no-end.txt", "only", u"only"},
      {"empty-line.txt", "\r\nsecond", u""},
      {"long.txt", sLong + "\r\nsecond", Text(sLong.begin(), sLong.end())},
      {"empty.txt", "", std::nullopt},
  };
  for (const Case& c : cases) {
    makeFile(c.sName, c.sContent);
    const Text sPath = dos(c.sName);
    try {
      // An empty line and an empty file are different results: "\r\nsecond" gives an empty text,
      // while a file of no bytes raises InputPastEnd.
      const Text sLine = native().readFirstLine(sPath);
      // If an error was expected and a line came back, sLine is nullopt and this comparison fails,
      // so the try block needs no separate failure.
      EXPECT_EQ(std::optional<Text>(sLine), c.sLine) << c.sName;
    } catch (const Error& error) {
      // The reverse case: an error is only right where the table holds no line.
      EXPECT_FALSE(c.sLine) << c.sName;
      EXPECT_EQ(error.number(), ErrorNumber::InputPastEnd) << c.sName;
    }
  }
}

TEST_F(PlatformTest, TheDrivesIncludeTheMappedLetter) {
  const std::vector<Text> drives = native().drives();
  // Only the mapped letter is looked for, because the machine running the test may have other
  // drives.
  EXPECT_NE(std::find(drives.begin(), drives.end(), u"E:"), drives.end());
}

TEST_F(PlatformTest, LowerCasingKeepsLengths) {
  // U+0130 is the hard case: its full lower-case form is an i plus a combining dot, two units in
  // place of one. The mapping must stay one to one, so that a position found in the lowered text
  // is the same position in the original. The last character is a surrogate pair and must remain
  // two units.
  const Text sMixed = u"ABC \u00c9\u0130\u0391\u0416 xyz \U0001F600";
  const Text sLower = native().toLower(sMixed);
  EXPECT_EQ(sLower.size(), sMixed.size());
  EXPECT_EQ(sLower.substr(0, 5), u"abc \u00e9");
}

TEST_F(PlatformTest, DosAndNativePathsConvertBothWays) {
  makeDirectory("Deep/Er");
  EXPECT_EQ(dos("Deep/Er"), u"E:\\Deep\\Er");
  // The request is in lower case, yet the native path has to carry the spelling on disk, or it
  // would name nothing on a case-sensitive file system.
  EXPECT_EQ(std::filesystem::path(platform::nativePathOf(options(), u"e:\\deep\\er")),
            share("Deep/Er"));
}

#ifndef _WIN32
// POSIX file systems allow all three names. A line break would split one entry into two lines of a
// listing, a backslash would read as a path separator, and the byte 0xFF never occurs in valid
// UTF-8.
TEST_F(PlatformTest, NamesThatCouldBreakAnAnswerAreNeverListed) {
  makeFile("odd/line\nbreak.txt");
  makeFile("odd/back\\slash.txt");
  makeFile("odd/bad\xff.txt");
  makeFile("odd/fine.txt");
  EXPECT_EQ(sortedNames(native().readDirectory(dos("odd")).files), std::vector<Text>{u"fine.txt"});
}

TEST_F(PlatformTest, LinksAreMarkedAndCheckedAgainstTheRoot) {
  makeDirectory("inside/target");
  makeDirectory("outside");
  // Seen from the folder "inside", which serves as the root below, near leads to a folder within
  // it and far to one outside.
  std::filesystem::create_directory_symlink(share("inside/target"), share("inside/near"));
  std::filesystem::create_directory_symlink(share("outside"), share("inside/far"));
  const platform::DirectoryContents contents = native().readDirectory(dos("inside"));
  ASSERT_EQ(contents.subdirectories.size(), 3u);
  for (std::size_t i = 0; i < contents.subdirectories.size(); ++i) {
    // Listing only marks links and does not judge them: far is listed and marked like near. Where
    // a link leads is decided when it is opened beneath the root.
    EXPECT_EQ(contents.subdirectories.isLink(i), contents.subdirectories.name(i) != u"target");
  }
  const std::unique_ptr<platform::DirectoryHandle> root = native().openDirectory(dos("inside"));
  // A pass of the subdirectories alone marks the same links and leaves a link to a file out.
  makeFile("inside/plain.txt");
  std::filesystem::create_symlink(share("inside/plain.txt"), share("inside/toFile"));
  const platform::DirectoryContents subdirectories =
      native().readOpenedDirectory(*root, platform::Entries::Subdirectories);
  ASSERT_EQ(subdirectories.subdirectories.size(), 3u);
  for (std::size_t i = 0; i < subdirectories.subdirectories.size(); ++i) {
    EXPECT_EQ(subdirectories.subdirectories.isLink(i),
              subdirectories.subdirectories.name(i) != u"target");
  }
  EXPECT_TRUE(subdirectories.files.empty());
  EXPECT_NE(native().openBeneath(*root, {u"near"}), nullptr);  // an absolute link inside
  EXPECT_NE(native().openBeneath(*root, {u"NEAR"}), nullptr);
  // A link that leaves the root gets the same null answer as a name that does not exist, so the
  // caller must check for null in both cases.
  EXPECT_EQ(native().openBeneath(*root, {u"far"}), nullptr);
  EXPECT_EQ(native().openBeneath(*root, {u"missing"}), nullptr);
  EXPECT_EQ(native().resolveBeneath(*root, {u"far"}).kind, platform::Resolved::Kind::None);
  // Equal identities show that opening through the link arrives at the target folder itself.
  EXPECT_EQ(native().openBeneath(*root, {u"near"})->identity(),
            native().openDirectory(dos("inside/target"))->identity());
}

TEST_F(PlatformTest, AFailedWriteLeavesTheOldFileWhole) {
  native().writeTextFile(ownDos() + u"\\maxdir.txt", u"E:|E:\\\r\n");
  // New content is first written to a file beside the old one, so taking write permission from the
  // folder is enough to make the write fail, although maxdir.txt itself stays writable.
  std::filesystem::permissions(
      own(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A privileged user can write in spite of the permission bits, and the failure could then not be
  // provoked.
  if (::access(own().c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights to write anyway";
  EXPECT_THROW(native().writeTextFile(ownDos() + u"\\maxdir.txt", u"X|Y\r\n"), Error);
  EXPECT_EQ(readFile(own("maxdir.txt")), "E:|E:\\\r\n");
}
#endif

}  // namespace
}  // namespace velmora::testing
