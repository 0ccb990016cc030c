// Directory navigation: one level down by name, one level up with "..", never above the root.
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class NavigationTest : public PluginTest {};

TEST_F(NavigationTest, UpStopsAtTheRoot) {
  makeDirectory("Share/A/B");
  switchOnAt(dos("Share"));
  EXPECT_EQ(cd(u"A"), browsing(dos("Share") + u"\\A"));
  EXPECT_EQ(cd(u"B"), browsing(dos("Share") + u"\\A\\B"));
  EXPECT_EQ(cd(u".."), browsing(dos("Share") + u"\\A"));
  EXPECT_EQ(cd(u".."), browsing(dos("Share")));
  EXPECT_EQ(cd(u".."), browsing(dos("Share")));  // refused without an error
  EXPECT_EQ(currentDirectory(), dos("Share"));
}

TEST_F(NavigationTest, AWholeDriveRootRefusesUpFromItselfAndFromItsFirstLevel) {
  makeDirectory("A");
  makeDirectory("Photos");
  switchOnAt(u"E:\\");
  EXPECT_EQ(velmora.rootParent(), u"E:");
  EXPECT_EQ(cd(u".."), browsing(u"E:\\"));
  EXPECT_EQ(cd(u"A"), browsing(u"E:\\A"));   // joined without a second backslash
  EXPECT_EQ(cd(u".."), browsing(u"E:\\A"));  // the cut form of E:\A is E: as well
  request(u"end--", u"!End Session");
  switchOnAt(u"E:\\");
  EXPECT_EQ(cd(u"Photos"), browsing(u"E:\\Photos"));
}

TEST_F(NavigationTest, NamesMatchInAnyCaseAndThePathIsSpelledAsRequested) {
  makeDirectory("Share/Photos");
  makeFile("Share/Photos/p1.jpg");
  switchOnAt(dos("Share"));
  EXPECT_EQ(cd(u"photos"), browsing(dos("Share") + u"\\photos"));
  // The lower-case spelling still reads the real directory.
  EXPECT_EQ(request(u"dir--", u"!dir").sTextToSend, u"\r\np1.jpg");
}

TEST_F(NavigationTest, OnlyAnExactSubdirectoryNameMoves) {
  makeDirectory("Share/A/B");
  makeFile("Share/file.txt");
  switchOnAt(dos("Share"));
  const TextView kNames[] = {u"",    u" A",  u"A ",       u"A\\B",   u".",
                             u"...", u".. ", u"file.txt", u"Missing"};
  for (const TextView sName : kNames) {
    EXPECT_EQ(cd(Text(sName)), missing(dos("Share"))) << toUtf8(sName);
  }
  EXPECT_EQ(cd(dos("Share") + u"\\A"), missing(dos("Share")));
}

TEST_F(NavigationTest, ATooShortRequestIsAnsweredAsForTheEmptyName) {
  makeDirectory("Share/A");
  switchOnAt(dos("Share"));
  for (const TextView sText : {u"!cd", u"!c", u""}) {
    const Answer answer = request(u"cd---", Text(sText));
    EXPECT_TRUE(answer.bHandled);
    EXPECT_EQ(answer.sTextToSend, missing(dos("Share"))) << toUtf8(sText);
  }
}

TEST_F(NavigationTest, ShortNamesWorkBelowTheRoot) {
  makeDirectory("Share/A/xy/abc");
  switchOnAt(dos("Share"));
  EXPECT_EQ(cd(u"A"), browsing(dos("Share") + u"\\A"));
  EXPECT_EQ(cd(u"xy"), browsing(dos("Share") + u"\\A\\xy"));
  EXPECT_EQ(cd(u"abc"), browsing(dos("Share") + u"\\A\\xy\\abc"));
}

TEST_F(NavigationTest, TheFileListFollowsEveryAnswer) {
  makeFile("Share/top.txt");
  makeFile("Share/A/inner.txt");
  switchOnAt(dos("Share"));
  cd(u"A");
  EXPECT_EQ(request(u"get--", u"!get inner.txt").sTextToSend.substr(0, 18), u"Downloading file '");
  cd(u"nope");
  EXPECT_EQ(velmora.Form1().view().filePath(), dos("Share") + u"\\A");
  cd(u"..");
  cd(u"..");  // refused
  EXPECT_EQ(velmora.Form1().view().filePath(), dos("Share"));
  EXPECT_EQ(request(u"get--", u"!get top.txt").sTextToSend.substr(0, 18), u"Downloading file '");
}

TEST_F(NavigationTest, OnlyTheDirectoryANameIsLookedUpInIsRead) {
  makeDirectory("Share/A");
  switchOnAt(dos("Share"));
  request(u"begin", u"!Begin session");
  struct Case {
    const char16_t* sName;
    int nPasses;
  };
  // Into A: the current directory, not A; a name not there: the current directory; up, and
  // up refused at the root: none.
  for (const Case& c : {Case{u"A", 1}, Case{u"..", 0}, Case{u"missing", 1}, Case{u"..", 0}}) {
    user().nDirectoryPasses = 0;
    cd(c.sName);
    EXPECT_EQ(user().nDirectoryPasses, c.nPasses) << toUtf8(c.sName);
  }
  user().nDirectoryPasses = 0;
  cd(u"A");
  request(u"dir--", u"!dir");  // the listing's own pass serves both lists
  request(u"get--", u"!get x");
  EXPECT_EQ(user().nDirectoryPasses, 2);
}

// A directory change reads the new directory only when a request needs it, and what that
// request answers shows the disk as it is then.
TEST_F(NavigationTest, WhatIsCreatedAfterAChangeIsSeenByTheNextRequest) {
  makeDirectory("Share/A");
  makeFile("Share/A/old.txt");
  switchOnAt(dos("Share"));
  request(u"begin", u"!Begin session");
  EXPECT_EQ(cd(u"A"), browsing(dos("Share") + u"\\A"));
  makeFile("Share/A/new.txt");
  EXPECT_EQ(request(u"dir--", u"!dir").sTextToSend, u"\r\nnew.txt,old.txt");
  EXPECT_EQ(cd(u".."), browsing(dos("Share")));
  makeFile("Share/top.txt");
  EXPECT_EQ(request(u"get--", u"!get TOP.txt").sTextToSend,
            u"Downloading file 'top.txt'\r\n#/dropfile " + dos("Share") + u"\\top.txt");
  // Up refused at the root reads nothing either, and a file made after it is found.
  EXPECT_EQ(cd(u".."), browsing(dos("Share")));
  makeFile("Share/later.txt");
  EXPECT_EQ(request(u"get--", u"!get later.txt").sTextToSend.substr(0, 18), u"Downloading file '");
  // A name not found reads the subdirectories only; the files are read by the next request.
  EXPECT_EQ(cd(u"missing"), missing(dos("Share")));
  makeFile("Share/last.txt");
  EXPECT_EQ(request(u"get--", u"!get last.txt").sTextToSend.substr(0, 18), u"Downloading file '");
  EXPECT_EQ(request(u"dir--", u"!dir").sTextToSend, u"[A] \r\nlast.txt,later.txt,top.txt");
}

// A list that the local user's window read while the contact's directory was still to be read
// is read again through the share's boundary for the contact's next request.
TEST_F(NavigationTest, WhatTheWindowReadIsReadAgainForTheContact) {
  makeFile("Share/A/inner.txt");
  switchOnAt(dos("Share"));
  request(u"begin", u"!Begin session");
  cd(u"A");
  user().inWindow = [](platform::FormModel& model) {
    EXPECT_EQ(model.subdirectoryCount(), 0u);
    model.pressSetDirectory();
  };
  Text sResult;
  EXPECT_TRUE(velmora.ParseCommand(u"/xdorvo", u"setdir", {}, sResult));
  EXPECT_EQ(request(u"get--", u"!get inner.txt").sTextToSend.substr(0, 18), u"Downloading file '");
  EXPECT_EQ(request(u"dir--", u"!dir").sTextToSend, u"\r\ninner.txt");
}

TEST_F(NavigationTest, SwitchingOnAgainMovesTheSessionBackToTheRoot) {
  makeDirectory("Share/A");
  switchOnAt(dos("Share"));
  cd(u"A");
  velmora.TurnOn();
  EXPECT_TRUE(velmora.session().bSessionOpen);
  EXPECT_EQ(currentDirectory(), dos("Share"));
}

}  // namespace
}  // namespace velmora::testing
