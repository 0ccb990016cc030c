// How a directory pass decodes the bytes of POSIX names: well-formed UTF-8 of every length
// becomes the same UTF-16, and anything that is not UTF-8 or could break an answer's lines is
// left out, whatever the byte sequence that makes it so.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "posix/DirectoryBatches.h"
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

class DirectoryNamesTest : public ShareTest {};

TEST_F(DirectoryNamesTest, WellFormedNamesDecodeAndOthersAreLeftOut) {
  struct Case {
    const char* sBytes;
    const char16_t* sListedAs;  // null: never listed
  };
  const Case kCases[] = {
      {"plain.txt", u"plain.txt"},
      {"caf\xc3\xa9", u"caf\u00e9"},                    // two bytes
      {"\xe2\x82\xac euro", u"\u20ac euro"},            // three
      {"\xf0\x9f\x98\x80 smile", u"\U0001F600 smile"},  // four: a surrogate pair
      {"top \xf4\x8f\xbf\xbf", u"top \U0010FFFF"},      // the last code point
      {"over\xc0\xaf", nullptr},                        // overlong "/"
      {"over\xe0\x80\xaf", nullptr},                    // overlong in three bytes
      {"sur\xed\xa0\x80", nullptr},                     // a surrogate
      {"past\xf4\x90\x80\x80", nullptr},                // past U+10FFFF
      {"cut\xe2\x82", nullptr},                         // cut short at the end
      {"cut\xe2x.txt", nullptr},                        // cut short in the middle
      {"\x80stray", nullptr},                           // a continuation byte first
      {"five\xf8\x88\x80\x80\x80", nullptr},            // no five-byte forms
      {"del\x7f", nullptr},
      {"tab\there", nullptr},
      {"back\\slash", nullptr},
      {"next\xc2\x85line", nullptr},        // C1 control NEL
      {"csi\xc2\x9b", nullptr},             // C1 control CSI
      {"line\xe2\x80\xa8sep", nullptr},     // line separator
      {"para\xe2\x80\xa9sep", nullptr},     // paragraph separator
      {"nbsp\xc2\xa0ok", u"nbsp\u00a0ok"},  // the first character past the C1 block
  };
  std::vector<Text> expected;
  for (const Case& c : kCases) {
    makeFile(std::string("names/") + c.sBytes);
    if (c.sListedAs) expected.emplace_back(c.sListedAs);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedNames(user().readDirectory(dos("names")).files), expected);
}

// A directory big enough to be decoded on a worker thread lists what a small one would: every
// plain file and subdirectory once, links marked, hidden and unlistable names left out, and
// the lower-case form that comes with the names is what toLower makes of them.
TEST_F(DirectoryNamesTest, ABigDirectoryReadOnAWorkerListsEveryNameOnce) {
  makeDirectory("big/Sub");
  makeFile("big/.hidden");
  makeFile("big/tab\there");
  std::filesystem::create_symlink("Sub", share("big/LinkToSub"));
  std::vector<Text> expectedFiles;
  struct stat st {};
  for (std::size_t i = 0;
       ::stat(share("big").c_str(), &st) == 0 && st.st_size < posix::kWorkerDirectoryBytes; ++i) {
    ASSERT_LT(i, 200000u) << "the directory does not grow on this file system";
    const std::string sName = (i % 2 ? "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f " : "Track ") +
                              std::to_string(i) + std::string(24, 'X') + ".mp3";
    makeFile("big/" + sName, "");
    expectedFiles.push_back(fromUtf8(sName));
  }
  std::sort(expectedFiles.begin(), expectedFiles.end());

  platform::DirectoryContents contents = user().readDirectory(dos("big"));
  EXPECT_EQ(sortedNames(contents.files), expectedFiles);
  for (std::size_t i = 0; i < contents.files.size(); ++i) EXPECT_FALSE(contents.files.isLink(i));
  ASSERT_EQ(contents.subdirectories.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(contents.subdirectories.isLink(i), contents.subdirectories.name(i) == u"LinkToSub");
  }
}

}  // namespace
}  // namespace velmora::testing
