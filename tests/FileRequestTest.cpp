// File requests: a name of the current directory, matched without regard to case, becomes a
// "#/dropfile " line; nothing else ever does.
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class FileRequestTest : public PluginTest {
 protected:
  void SetUp() override {
    makeFile("Share/Docs/Notes.txt");
    makeFile("Share/Docs/My Report.doc");
    makeFile("Share/Secret.txt");
    makeDirectory("Share/Docs/Sub");
    switchOnAt(dos("Share"));
    request(u"cd---", u"!cd Docs");
  }
  Text get(const Text& sRequestText) { return request(u"get--", sRequestText).sTextToSend; }
};

TEST_F(FileRequestTest, ANameInAnyCaseNamesTheEntryAsListed) {
  EXPECT_EQ(get(u"!get notes.TXT"),
            u"Downloading file 'Notes.txt'\r\n#/dropfile " + dos("Share/Docs") + u"\\Notes.txt");
  // The path after "#/dropfile " is the rest of the line, blanks included, no quotes.
  EXPECT_EQ(get(u"!GET my report.doc"), u"Downloading file 'My Report.doc'\r\n#/dropfile " +
                                            dos("Share/Docs") + u"\\My Report.doc");
}

TEST_F(FileRequestTest, NothingButAPlainNameOfTheCurrentDirectoryMatches) {
  const TextView kNames[] = {
      u"",                // the empty name
      u" Notes.txt",      // a second blank is part of the name
      u"Notes.txt ",      // so is a trailing one
      u"..\\Secret.txt",  // a relative path
      u"Sub",             // a directory
      u"*.txt",           // wildcards are compared character for character
      u"Notes.tx?",
      u"E:\\Share\\Secret.txt"  // a full path
  };
  for (const TextView sName : kNames) {
    EXPECT_EQ(get(u"!get " + Text(sName)), u"Error, file does not exist") << toUtf8(sName);
  }
  EXPECT_EQ(get(u"!get " + dos("Share/Docs") + u"\\Notes.txt"), u"Error, file does not exist");
}

TEST_F(FileRequestTest, ATooShortRequestIsAnsweredAsForTheEmptyName) {
  for (const TextView sText : {u"!get", u"!ge", u"!", u""}) {
    const Answer answer = request(u"get--", Text(sText));
    EXPECT_TRUE(answer.bHandled);
    EXPECT_EQ(answer.sTextToSend, u"Error, file does not exist") << toUtf8(sText);
  }
}

// The directory change read nothing: the first request that needs the file list reads it, and
// from then on the list stands as read until the next listing or directory change.
TEST_F(FileRequestTest, TheFileListIsSearchedAsOfItsLastRefresh) {
  EXPECT_EQ(get(u"!get New.txt"), u"Error, file does not exist");
  makeFile("Share/Docs/New.txt");
  EXPECT_EQ(get(u"!get New.txt"), u"Error, file does not exist");
  request(u"dir--", u"!dir");
  EXPECT_EQ(get(u"!get New.txt").substr(0, 26), u"Downloading file 'New.txt'");
}

TEST_F(FileRequestTest, TheRequestedNameReplacesTheArgument) {
  Text sText = u"!get notes.txt";
  velmora.GetFile(sText);
  EXPECT_EQ(sText, u"notes.txt");
}

class DriveRootFileRequestTest : public PluginTest {};

TEST_F(DriveRootFileRequestTest, AtADriveRootThePathHasOneBackslash) {
  makeFile("Notes.txt");
  switchOnAt(dos());
  EXPECT_EQ(request(u"get--", u"!get notes.txt").sTextToSend,
            u"Downloading file 'Notes.txt'\r\n#/dropfile E:\\Notes.txt");
}

}  // namespace
}  // namespace velmora::testing
