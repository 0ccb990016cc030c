// The settings file: one line "parent|root" and CR LF, read back field by field.
#include "config/MPPluginConst.h"
#include "config/RootStore.h"
#include "platform/Error.h"
#include "support/TestServices.h"

#include <fstream>

namespace velmora::testing {
namespace {

class RootStoreTest : public ShareTest {
 protected:
  std::string settingsBytes() { return readFile(own("maxdir.txt")); }
  // The bytes go straight into the file, past storeRootPair, so that malformed lines can be tried
  // too. The stream is a temporary that closes at the end of its statement; the content is
  // therefore flushed before readRootPair opens the file.
  config::RootPair readWith(const std::string& sBytes) {
    std::ofstream(own("maxdir.txt"), std::ios::binary) << sBytes;
    return config::readRootPair(user());
  }
};

TEST_F(RootStoreTest, StoresTheCutFormAndTheRoot) {
  config::storeRootPair(user(), u"D:\\Share\\Music");
  EXPECT_EQ(settingsBytes(), "D:\\Share|D:\\Share\\Music\r\n");
  config::storeRootPair(user(), u"E:\\");
  EXPECT_EQ(settingsBytes(), "E:|E:\\\r\n");  // storing again leaves only the new line
  const config::RootPair pair = config::readRootPair(user());
  EXPECT_EQ(pair.sRootParent, u"E:");
  EXPECT_EQ(pair.sRootDir, u"E:\\");
}

TEST_F(RootStoreTest, ReadsTheFirstTwoFieldsOfTheFirstLine) {
  // Empty fields are valid on either side of the bar, a third field is dropped, and nothing after
  // the first line end is looked at.
  const struct {
    std::string sBytes;
    TextView sParent, sRoot;
  } kCases[] = {
      {"one|two|three\r\n", u"one", u"two"},
      {"|E:\\Share\r\n", u"", u"E:\\Share"},
      {"E:|\r\n", u"E:", u""},
      {"a|b\r\nc|d\r\n", u"a", u"b"},
      {"a|b", u"a", u"b"},  // no line end at all
      {"a|b\nc|d\n", u"a", u"b"},
  };
  for (const auto& c : kCases) {
    const config::RootPair pair = readWith(c.sBytes);
    EXPECT_EQ(pair.sRootParent, c.sParent) << c.sBytes;
    EXPECT_EQ(pair.sRootDir, c.sRoot) << c.sBytes;
  }
}

TEST_F(RootStoreTest, AnUnreadableLineFailsWithTheClassicErrors) {
  // The errors come from different steps. A file of no bytes has no line to read, while an empty
  // line or one without a bar is read well and then lacks the second field.
  const struct {
    std::string sBytes;
    ErrorNumber number;
  } kCases[] = {
      {"", ErrorNumber::InputPastEnd},
      {"\r\n", ErrorNumber::SubscriptOutOfRange},
      {"E:\\Share\r\n", ErrorNumber::SubscriptOutOfRange},
  };
  for (const auto& c : kCases) {
    try {
      readWith(c.sBytes);
      ADD_FAILURE() << "read " << c.sBytes;
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), c.number) << c.sBytes;
    }
  }
}

TEST_F(RootStoreTest, FileExistsMatchesPlainVisibleFilesOnly) {
  makeFile("plain.txt");
  makeFile("readonly.txt");
  std::filesystem::permissions(share("readonly.txt"), std::filesystem::perms::owner_read);
  makeFile(".hidden");
  makeDirectory("folder");
  // Names may hold wildcards: *.txt and pl?in.txt both match plain.txt. A folder or a hidden file
  // counts as absent even when its exact name is given.
  const struct {
    TextView sName;
    bool bExists;
  } kCases[] = {
      {u"plain.txt", true}, {u"PLAIN.TXT", true}, {u"readonly.txt", true},
      {u"folder", false},   {u".hidden", false},  {u"missing.txt", false},
      {u"*.txt", true},     {u"pl?in.txt", true}, {u"*.doc", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(config::FileExists(user(), dos() + Text(c.sName)), c.bExists) << toUtf8(c.sName);
  }
}

}  // namespace
}  // namespace velmora::testing
