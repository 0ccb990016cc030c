// Directory listings: two lines in the conversation up to 1000 characters, the listing file
// beyond that.
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

// Each test builds a directory tree on disk, switches the plugin on at it and compares the whole
// reply to a listing request, or the listing file that an overflowing reply leaves behind. Entry
// names are padded to exact lengths, so that brackets, blanks and commas add up to just the limit
// or just past it. The switch-on must follow the creation of the root directory, and the listing
// file is read only after a request that overflowed.
class ListingTest : public PluginTest {
 protected:
  // The reply spells the file name in lower case, while listingFile() opens it as TempList.txt;
  // where the file system tells case apart, only the latter finds it.
  Text overflowReply() {
    return u"Too many files in the directory, sending list...\r\n#/dropfile " + ownDos() +
           u"\\templist.txt";
  }
  std::string listingFile() { return readFile(own("TempList.txt")); }
  // A name of the given length that sorts by its index.
  static std::string name(int nIndex, std::size_t nLength) {
    // Starting at 100 keeps the number three digits wide, so text order equals index order: 2
    // gives n102 and 10 gives n110, whereas bare numbers would put n10 before n2.
    std::string s = "n" + std::to_string(100 + nIndex);
    // Lengths below 4 would cut into the number and could make names collide.
    s.resize(nLength, 'x');
    return s;
  }
};

TEST_F(ListingTest, TheTwoLineShapes) {
  struct Case {
    std::vector<std::string> dirs, files;
    TextView sReply;
  };
  // The line break stays even when one half is empty; only a directory with neither kind gets the
  // sentence. "a" before "B" shows that case is ignored, since plain code unit order would put "B"
  // first.
  const Case kCases[] = {
      {{"B", "a"}, {"y.txt", "X.txt"}, u"[a] [B] \r\nX.txt,y.txt"},
      {{"Only"}, {}, u"[Only] \r\n"},
      {{}, {"one.txt"}, u"\r\none.txt"},
      {{}, {}, u"Directory is empty!"},
  };
  int nCase = 0;
  for (const Case& c : kCases) {
    const std::string sDir = "case" + std::to_string(nCase++);
    makeDirectory(sDir);
    for (const auto& d : c.dirs) makeDirectory(sDir + "/" + d);
    for (const auto& f : c.files) makeFile(sDir + "/" + f);
    switchOnAt(dos(sDir));
    EXPECT_EQ(dir(), c.sReply) << sDir;
  }
}

TEST_F(ListingTest, HiddenEntriesAreNotListed) {
  makeFile("Share/.hidden");
  makeDirectory("Share/.git");
  makeFile("Share/seen.txt");
  switchOnAt(dos("Share"));
  EXPECT_EQ(dir(), u"\r\nseen.txt");
}

// DirList is called directly so that its argument can be inspected afterwards; GetFile, by
// contrast, overwrites its own.
TEST_F(ListingTest, TheRequestTextDoesNotMatterAndIsLeftAlone) {
  makeFile("Share/a.txt");
  switchOnAt(dos("Share"));
  Text sText = u"!anything";
  EXPECT_EQ(velmora.DirList(sText), u"\r\na.txt");
  EXPECT_EQ(sText, u"!anything");
}

TEST_F(ListingTest, ThousandCharactersFitAndOneMoreGoesToTheFile) {
  // Ten subdirectories of 97 characters: "[" + 97 + "] " is 100 each, 1000 in all.
  for (int i = 0; i < 10; ++i) makeDirectory("fits/" + name(i, 97));
  for (int i = 0; i < 9; ++i) makeDirectory("over/" + name(i, 97));
  // Nine entries of 100 and one of 101 make 1001.
  makeDirectory("over/" + name(9, 98));
  switchOnAt(dos("fits"));
  const Text sReply = dir();
  // The line break is not counted towards the limit: 1000 characters of entries plus 2.
  EXPECT_EQ(sReply.size(), 1002u);
  EXPECT_EQ(sReply.substr(1000), u"\r\n");
  switchOnAt(dos("over"));
  EXPECT_EQ(dir(), overflowReply());
}

TEST_F(ListingTest, FilesCountTheirCommasTowardsTheLimit) {
  // One file of 100 and nine of 99 with nine commas: 1000 exactly.
  makeFile("fits/" + name(0, 100));
  for (int i = 1; i < 10; ++i) makeFile("fits/" + name(i, 99));
  makeFile("over/" + name(0, 100));
  // 200 + 8 * 99 + 9 commas = 1001.
  makeFile("over/" + name(1, 100));
  for (int i = 2; i < 10; ++i) makeFile("over/" + name(i, 99));
  switchOnAt(dos("fits"));
  EXPECT_EQ(dir().size(), 1002u);
  switchOnAt(dos("over"));
  EXPECT_EQ(dir(), overflowReply());
}

TEST_F(ListingTest, SubdirectoriesAndFilesTogetherPassTheLimit) {
  // 500 characters of subdirectories, then 500 of files (four of 100, one of 96, four commas)
  // fit; a file one character longer does not.
  for (const std::string sDir : {"fits", "over"}) {
    for (int i = 0; i < 5; ++i) makeDirectory(sDir + "/" + name(i, 97));
    for (int i = 10; i < 14; ++i) makeFile(sDir + "/" + name(i, 100));
  }
  makeFile("fits/" + name(14, 96));
  makeFile("over/" + name(14, 97));
  switchOnAt(dos("fits"));
  EXPECT_EQ(dir().size(), 1002u);
  switchOnAt(dos("over"));
  EXPECT_EQ(dir(), overflowReply());
  const std::string sFile = listingFile();
  // The file has no blank after the bracket, so an entry takes 1 + 97 + 1 + 2 = 101 characters.
  EXPECT_EQ(sFile.substr(0, 101), "[" + name(0, 97) + "]\r\n");
  EXPECT_EQ(sFile.substr(sFile.size() - 99), name(14, 97) + "\r\n");
}

TEST_F(ListingTest, TheListingFileHoldsEveryEntryInItsExactFormat) {
  // Twelve subdirectories make 1200 characters, enough to overflow before the two files are added.
  for (int i = 0; i < 12; ++i) makeDirectory("big/" + name(i, 97));
  makeFile("big/b.txt");
  makeFile("big/A.txt");
  switchOnAt(dos("big"));
  EXPECT_EQ(dir(), overflowReply());
  std::string sExpected;
  for (int i = 0; i < 12; ++i) sExpected += '[' + name(i, 97) + "]\r\n";
  sExpected += "A.txt\r\nb.txt\r\n";
  EXPECT_EQ(listingFile(), sExpected);
}

TEST_F(ListingTest, TheListingFileOfADirectoryWithoutFilesEndsWithAnEmptyLine) {
  for (int i = 0; i < 11; ++i) makeDirectory("dirs/" + name(i, 97));
  switchOnAt(dos("dirs"));
  EXPECT_EQ(dir(), overflowReply());
  const std::string sFile = listingFile();
  EXPECT_EQ(sFile.substr(sFile.size() - 5), "]\r\n\r\n");
}

TEST_F(ListingTest, TheListingFileOfADirectoryWithoutSubdirectoriesStartsWithAFile) {
  // 11 * 99 + 10 commas = 1099.
  for (int i = 0; i < 11; ++i) makeFile("files/" + name(i, 99));
  switchOnAt(dos("files"));
  EXPECT_EQ(dir(), overflowReply());
  EXPECT_EQ(listingFile().substr(0, 101), name(0, 99) + "\r\n");
}

TEST_F(ListingTest, EachOverflowReplacesTheWholeFile) {
  // The first listing is the longer one, 30 lines against 11, so a file overwritten without being
  // truncated would keep a tail of old names.
  for (int i = 0; i < 30; ++i) makeFile("first/" + name(i, 99));
  for (int i = 0; i < 11; ++i) makeFile("second/" + name(i, 99));
  switchOnAt(dos("first"));
  dir();
  switchOnAt(dos("second"));
  dir();
  std::string sExpected;
  for (int i = 0; i < 11; ++i) sExpected += name(i, 99) + "\r\n";
  EXPECT_EQ(listingFile(), sExpected);
}

TEST_F(ListingTest, NonAsciiNamesAreWrittenInTheAnsiCodePage) {
  for (int i = 0; i < 11; ++i) makeFile("intl/" + name(i, 99));
  makeFile("intl/caf\xc3\xa9.txt");
  switchOnAt(dos("intl"));
  dir();
#ifndef _WIN32
  EXPECT_NE(listingFile().find("caf\xc3\xa9.txt\r\n"), std::string::npos);  // UTF-8 here
#endif
}

TEST_F(ListingTest, ChangesOnDiskShowUpInTheNextListing) {
  makeFile("Share/a.txt");
  switchOnAt(dos("Share"));
  EXPECT_EQ(dir(), u"\r\na.txt");
  makeDirectory("Share/New");
  std::filesystem::remove(share("Share/a.txt"));
  EXPECT_EQ(dir(), u"[New] \r\n");
}

TEST_F(ListingTest, ARequestReadsTheDirectoryOnce) {
  for (int i = 0; i < 20; ++i) makeFile("Share/" + name(i, 99));
  switchOnAt(dos("Share"));
  // Opening the session beforehand keeps whatever it reads out of the count, which is reset just
  // after.
  request(u"begin", u"!Begin session");
  user().nDirectoryPasses = 0;
  dir();  // overflowing: the listing file is written from the same pass
  EXPECT_EQ(user().nDirectoryPasses, 1);
}

TEST_F(ListingTest, AnUnwritableOwnFolderFailsTheRequestWithNoAnswer) {
  for (int i = 0; i < 11; ++i) makeFile("Share/" + name(i, 99));
  switchOnAt(dos("Share"));
  request(u"begin", u"!Begin session");
  // The listing file belongs in this folder, so the overflowing listing, 1099 characters, cannot
  // be written.
  std::filesystem::remove_all(own());
  Text sTextToSend = u"(untouched)";
  // The preset text shows that a failed request assigns no partial reply, and the session outlives
  // the exception.
  EXPECT_THROW(velmora.ReceiveNotify(u"dir--", u"!dir", u"Alice", {}, sTextToSend), Error);
  EXPECT_EQ(sTextToSend, u"(untouched)");
  EXPECT_TRUE(velmora.session().bSessionOpen);
}

}  // namespace
}  // namespace velmora::testing
