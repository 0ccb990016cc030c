// Requests in a directory of a few hundred entries, where lists are sorted and searched the way
// they are for tens of thousands: every name is found in any case, neighbours of a name are not,
// and where names differ only in case the last one in list order is the one sent.
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class BigDirectoryTest : public PluginTest {
 protected:
  static std::string fileName(int i) {
    static const char* const kStems[] = {"Track ", "track 0", "IMG_", "Cafe ", "a"};
    return kStems[i % 5] + std::to_string(i) + (i % 3 == 0 ? ".mp3" : ".JPG");
  }
  static std::string directoryName(int i) {
    return (i % 2 ? "Album " : "album 0") + std::to_string(i);
  }

  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) makeFile("Share/" + fileName(i));
    for (int i = 0; i < kDirectories; ++i) makeDirectory("Share/" + directoryName(i));
    switchOnAt(dos("Share"));
  }
  static constexpr int kFiles = 400;
  static constexpr int kDirectories = 60;
};

TEST_F(BigDirectoryTest, EveryNameIsFoundInAnyCaseAndNoNeighbourIs) {
  for (int i = 0; i < kFiles; ++i) {
    const Text sName = fromUtf8(fileName(i));
    EXPECT_EQ(request(u"get--", u"!get " + lowerAscii(sName)).sTextToSend,
              u"Downloading file '" + sName + u"'\r\n#/dropfile " + dos("Share") + u"\\" + sName);
    for (const Text& sNeighbour : {sName.substr(0, sName.size() - 1), sName + u"x"}) {
      EXPECT_EQ(request(u"get--", u"!get " + sNeighbour).sTextToSend,
                u"Error, file does not exist");
    }
  }
  for (int i = 0; i < kDirectories; ++i) {
    const Text sName = fromUtf8(directoryName(i));
    EXPECT_EQ(request(u"cd---", u"!cd " + sName).sTextToSend,
              u"Currently browsing: " + dos("Share") + u"\\" + sName);
    request(u"cd---", u"!cd ..");
  }
}

#ifndef _WIN32  // names that differ only in case are one file on Windows
TEST_F(BigDirectoryTest, WhereNamesDifferOnlyInCaseTheLastInListOrderIsSent) {
  makeFile("Share/NOTES.txt");
  makeFile("Share/notes.txt");
  makeFile("Share/Notes.txt");
  request(u"dir--", u"!dir");
  EXPECT_EQ(request(u"get--", u"!get NoTeS.TxT").sTextToSend,
            u"Downloading file 'notes.txt'\r\n#/dropfile " + dos("Share") + u"\\notes.txt");
}
#endif

}  // namespace
}  // namespace velmora::testing
