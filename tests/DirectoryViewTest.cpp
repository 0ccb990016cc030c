// The directory view: sorted lists, one pass shared by both lists, and lists that stay where
// they were when a directory cannot be read.
#include "browse/DirectoryView.h"
#include "platform/Error.h"
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

class DirectoryViewTest : public ShareTest {
 protected:
  // Gathers the names in list order, so that a whole list can be compared at once.
  static std::vector<Text> names(const browse::SortedEntries& entries) {
    std::vector<Text> out;
    for (std::size_t i = 0; i < entries.size(); ++i) out.emplace_back(entries.name(i));
    return out;
  }
};

TEST_F(DirectoryViewTest, EntriesAreSortedWithoutRegardToCase) {
  for (const char* s : {"b.txt", "A.txt", "c.TXT", "\xc3\x89t\xc3\xa9.txt", "_x.txt"}) makeFile(s);
  for (const char* s : {"zeta", "Alpha", "beta"}) makeDirectory(s);
  browse::DirectoryView view(user(), dos());
  EXPECT_EQ(names(view.subdirectories()), (std::vector<Text>{u"Alpha", u"beta", u"zeta"}));
  // The underscore comes first because names are ordered by their lower-case forms: it is 0x5F,
  // below "a" at 0x61 but above "A" at 0x41.
  EXPECT_EQ(names(view.files()),
            (std::vector<Text>{u"_x.txt", u"A.txt", u"b.txt", u"c.TXT", u"\u00c9t\u00e9.txt"}));
  EXPECT_EQ(view.subdirectories().lowerName(0), u"alpha");
  EXPECT_EQ(view.subdirectoryPath(0), u"E:\\Alpha");
}

TEST_F(DirectoryViewTest, AnEmptyDirectoryHasNoEntries) {
  makeDirectory("empty");
  browse::DirectoryView view(user(), dos("empty"));
  EXPECT_TRUE(view.subdirectories().empty());
  EXPECT_TRUE(view.files().empty());
}

TEST_F(DirectoryViewTest, SettingAnUnreadablePathLeavesTheListWhereItWas) {
  makeDirectory("here");
  browse::DirectoryView view(user(), dos("here"));
  // The error must come before the view takes over the new path, or the path and the entries would
  // no longer belong together.
  EXPECT_THROW(view.setDirectoryPath(dos("missing")), Error);
  EXPECT_EQ(view.directoryPath(), dos("here"));
  view.setDirectoryPath(u"");  // accepted, and nothing moves
  EXPECT_EQ(view.directoryPath(), dos("here"));
}

TEST_F(DirectoryViewTest, TheFileListSharesTheDirectoryListsPass) {
  makeFile("d/f.txt");
  browse::DirectoryView view(user(), dos());
  // Drops the passes made while the view was built, so only those below are counted.
  user().nDirectoryPasses = 0;
  view.setDirectoryPath(dos("d"));
  // Both lists now show the same directory, so the entries just read are used again and the count
  // stays at 1.
  view.setFilePath(view.directoryPath());
  EXPECT_EQ(user().nDirectoryPasses, 1);
  // Refreshed as a pair, directory list first, the two cost a single pass, which brings the count
  // to 2.
  view.refreshDirectoryList();
  view.refreshFileList();
  EXPECT_EQ(user().nDirectoryPasses, 2);
  view.refreshFileList();  // a refresh of its own reads again
  EXPECT_EQ(user().nDirectoryPasses, 3);
  EXPECT_EQ(names(view.files()), std::vector<Text>{u"f.txt"});
}

TEST_F(DirectoryViewTest, TheFileListKeepsItsDirectoryWhenTheDirectoryListMoves) {
  makeFile("one/1.txt");
  makeFile("two/2.txt");
  browse::DirectoryView view(user(), dos("one"));
  view.setFilePath(dos("one"));
  view.setDirectoryPath(dos("two"));
  EXPECT_EQ(names(view.files()), std::vector<Text>{u"1.txt"});
  // The refresh reads the file list's own path, still "one", and not the directory list's, which
  // is now "two".
  view.refreshFileList();
  EXPECT_EQ(names(view.files()), std::vector<Text>{u"1.txt"});
}

}  // namespace
}  // namespace velmora::testing
