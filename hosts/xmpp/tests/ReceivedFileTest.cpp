// Received files: the name taken from a URL, nothing left behind by a failed download, and a
// complete one never replacing a file that is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "hosts/irc/tests/TempFolder.h"
#include "hosts/xmpp/ReceivedFile.h"

namespace velmora::xmpp {
namespace {

using irc::testing::TempFolder;

// Checks how downloaded bytes become a file: fileNameOfUrl derives a name, ReceivedFile takes the
// data through write, and keepAs gives it a free name in the folder. An object destroyed before
// keepAs takes its partial data with it. entriesIn counts what lies directly in a folder, links
// included, so that a leftover temporary file shows up in the count.
std::size_t entriesIn(const std::filesystem::path& folder) {
  std::size_t nCount = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++nCount;
  return nCount;
}

TEST(ReceivedFileTest, NamesFromUrls) {
  struct Case {
    const char* pUrl;
    const char* pName;
  };
  // Encoded separators count too: "..%2F..%2Fetc%2Fpasswd" ends up as "passwd", and a backslash
  // cuts in the same way. Control characters, the right-to-left override (%E2%80%AE) and leading
  // dots are dropped, and a name with nothing left becomes "received-file". A "%" without two hex
  // digits stays as it is.
  const Case cases[] = {
      {"https://u.a.test/file_share/abc/photo.bin", "photo.bin"},
      {"https://u.a.test/file_share/abc/Read%20Me.txt?x=1#y", "Read Me.txt"},
      {"https://u.a.test/f/R%C3%A9sum%C3%A9.txt", "Résumé.txt"},
      {"https://u.a.test/f/..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"https://u.a.test/f/..%5Cboot.ini", "boot.ini"},
      {"https://u.a.test/f/%2E%2E", "received-file"},
      {"https://u.a.test/f/.hidden", "hidden"},
      {"https://u.a.test/f/evil%0A%1B%5B31mname", "evil[31mname"},
      {"https://u.a.test/f/a%E2%80%AEtxt.exe", "atxt.exe"},
      {"https://u.a.test/f/", "received-file"},
      {"https://u.a.test", "received-file"},
      {"https://u.a.test/f/100%", "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNameOfUrl(c.pUrl), c.pName) << c.pUrl;
}

TEST(ReceivedFileTest, AFailedDownloadLeavesNothing) {
  TempFolder temp;
  const auto folder = temp / "received";
  {
    // The inner scope destroys the object without a keepAs, before the entries are counted.
    ReceivedFile file(folder);
    ASSERT_TRUE(file.write("partial", 7));
  }
  EXPECT_EQ(entriesIn(folder), 0u);
}

TEST(ReceivedFileTest, ACompleteFileNeverReplacesOne) {
  TempFolder temp;
  const auto folder = temp / "received";
  std::filesystem::create_directories(folder);
  temp.write("received/a.txt", "first");
  // A link planted under the next name is not followed nor replaced either.
  std::filesystem::create_symlink(temp / "elsewhere.txt", folder / "a (1).txt");

  ReceivedFile file(folder);
  ASSERT_TRUE(file.write("second", 6));
  const std::filesystem::path saved = file.keepAs("a.txt");
  // "a.txt" is a file and "a (1).txt" a link to a missing target, so the first free number is 2. A
  // test for existence that follows links would take the link's name for free.
  EXPECT_EQ(saved, folder / "a (2).txt");
  EXPECT_EQ(temp.read(saved), "second");
  EXPECT_EQ(temp.read(folder / "a.txt"), "first");
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere.txt"));
  // The three are the first file, the link and the saved file.
  EXPECT_EQ(entriesIn(folder), 3u);

  struct stat info {};
  ASSERT_EQ(::stat(saved.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u) << "no temporary name stays linked";

  ReceivedFile noExtension(folder);
  EXPECT_EQ(noExtension.keepAs("notes"), folder / "notes");
}

}  // namespace
}  // namespace velmora::xmpp
