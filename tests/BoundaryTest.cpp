// The share's boundary against what a careless owner or a hostile contact may bring: settings
// lines that do not match their root, a sibling folder whose name begins with the root's, and
// the plug-in's own folder as the root or inside it.
#include <filesystem>
#include <fstream>

#include "browse/KeptFiles.h"
#include "config/RootStore.h"
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class BoundaryTest : public PluginTest {
 protected:
  // E:\x\Share is the root; beside it lie E:\x\SharePrivate and files on the drive's top.
  BoundaryTest() {
    makeFile("x/Share/a.txt");
    makeDirectory("x/Share/Sub");
    makeFile("x/SharePrivate/secret.txt");
    makeFile("x/top.txt");
    makeFile("drive.txt");
  }

  static constexpr TextView kNoFile = u"Error, file does not exist";

  /// What the contact can reach from the root: going up stays there and nothing from above or
  /// beside it is listed or offered.
  void expectConfinedAt(const Text& sRoot) {
    EXPECT_EQ(currentDirectory(), sRoot);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cd(u".."), browsing(sRoot));
    EXPECT_EQ(dir(), u"[Sub] \r\na.txt");
    for (const TextView sName : {u"top.txt", u"drive.txt", u"secret.txt"}) {
      EXPECT_EQ(get(Text(sName)), kNoFile) << toUtf8(sName);
    }
    EXPECT_EQ(cd(u"Sub"), browsing(sRoot + u"\\Sub"));
    EXPECT_EQ(cd(u".."), browsing(sRoot));
    EXPECT_EQ(cd(u".."), browsing(sRoot));
  }
};

// A settings line written by hand need not be what the window stores; the ceiling is the
// loaded root's cut form, so none of them lets the contact climb above the root.
TEST_F(BoundaryTest, SettingsLinesThatDoNotMatchTheirRootWidenNothing) {
  const struct {
    std::string sLine;
    Text sServed;  // the root as the view then spells it
  } kCases[] = {
      {"\xEF\xBB\xBF"
       "E:\\x|E:\\x\\Share",
       u"E:\\x\\Share"},  // a byte-order mark first
      {"e:\\x|E:\\x\\Share", u"E:\\x\\Share"},
      {"E:\\x|e:\\X\\SHARE", u"e:\\X\\SHARE"},
      {"E:|E:\\x\\Share", u"E:\\x\\Share"},
      {"E:\\x\\Share|E:\\x\\Share", u"E:\\x\\Share"},
      {"|E:\\x\\Share", u"E:\\x\\Share"},
      {"E:\\x\\Share\\|E:\\x\\Share\\", u"E:\\x\\Share"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sLine);
    writeSettings(c.sLine);
    velmora.TurnOn();
    ASSERT_TRUE(velmora.serverOn());
    expectConfinedAt(c.sServed);
    Text sResult;
    velmora.ParseCommand(u"/xdorvo", u"off", {}, sResult);
  }
}

// A root that is empty, not a full path or not a folder fails the switch-on as a missing root
// does: no notice, and a server that was on stays on at its root.
TEST_F(BoundaryTest, ARootThatIsNoFolderFailsTheSwitchOn) {
  switchOnAt(dos("x/Share"));
  cd(u"Sub");
  for (const std::string sLine :
       {"|", "E:\\|", "E:|x\\Share", "E:|E:x\\Share", "E:|E:", "E:\\x\\Share|E:\\x\\Share\\a.txt",
        "E:\\x|E:\\x\\..\\x\\Share", "E:\\x|E:\\x\\\\Share"}) {
    SCOPED_TRACE(sLine);
    writeSettings(sLine);
    EXPECT_THROW(velmora.TurnOn(), Error);
    EXPECT_TRUE(user().notices.empty());
    EXPECT_TRUE(velmora.serverOn());
    EXPECT_EQ(velmora.rootDir(), dos("x/Share"));
    EXPECT_EQ(currentDirectory(), dos("x/Share/Sub"));
  }
}

TEST_F(BoundaryTest, AWholeDriveAsTheRootStopsAtItsFirstLevel) {
  switchOnAt(u"E:\\");
  EXPECT_EQ(cd(u"x"), browsing(u"E:\\x"));
  EXPECT_EQ(cd(u".."), browsing(u"E:\\x"));  // the cut form of E:\x is E:, the root's
  EXPECT_EQ(cd(u"Share"), browsing(u"E:\\x\\Share"));
  EXPECT_EQ(cd(u".."), browsing(u"E:\\x"));
}

// The sibling E:\x\SharePrivate begins with the root's text but lies outside its tree.
TEST_F(BoundaryTest, ASiblingWhoseNameBeginsWithTheRootsIsOutside) {
  switchOnAt(dos("x/Share"));
  request(u"begin", u"!Begin session");
  velmora.Form1().openDirectory(dos("x/SharePrivate"));  // the local user browses beside it
  EXPECT_EQ(dir(), u"[Sub] \r\na.txt");
  EXPECT_EQ(currentDirectory(), dos("x/Share"));
#ifndef _WIN32
  fs::create_directory_symlink("../SharePrivate", share("x/Share/peek"));
  fs::create_symlink("../SharePrivate/secret.txt", share("x/Share/peek.txt"));
  fs::create_directory_symlink(share("x/SharePrivate"), share("x/Share/peekAbsolute"));
  EXPECT_EQ(dir(), u"[Sub] \r\na.txt");
  EXPECT_EQ(cd(u"peek"), missing(dos("x/Share")));
  EXPECT_EQ(cd(u"peekAbsolute"), missing(dos("x/Share")));
  EXPECT_EQ(get(u"peek.txt"), kNoFile);
#endif
}

#ifndef _WIN32
// The root is held, not spelled again: renamed, with a link to elsewhere in its place, it is
// still the folder that is served.
TEST_F(BoundaryTest, ARootRenamedAndReplacedByALinkIsStillTheOneServed) {
  switchOnAt(dos("x/Share"));
  fs::rename(share("x/Share"), share("x/Moved"));
  fs::create_directory_symlink("SharePrivate", share("x/Share"));
  EXPECT_EQ(dir(), u"[Sub] \r\na.txt");
  EXPECT_EQ(get(u"secret.txt"), kNoFile);
  EXPECT_EQ(cd(u"Sub"), browsing(dos("x/Share/Sub")));
}
#endif

class OwnFolderTest : public BoundaryTest {
 protected:
  OwnFolderTest() {
    for (const char* sName : {"maxdir.txt.Ab12Cd", "TempList.txt", "TEMPLIST.TXT.x9", "notes.txt"})
      std::ofstream(own(sName)) << "kept";
  }
  static constexpr TextView kKept[] = {u"maxdir.txt",   u"MaxDir.TXT",   u"maxdir.txt.Ab12Cd",
                                       u"TempList.txt", u"templist.txt", u"TEMPLIST.TXT.x9"};
};

TEST_F(OwnFolderTest, TheOwnFolderAsTheRootServesOnlyWhatTheUserPutThere) {
  switchOnAt(ownDos());
  EXPECT_EQ(dir(), u"\r\nnotes.txt");
  for (const TextView sName : kKept) EXPECT_EQ(get(Text(sName)), kNoFile) << toUtf8(sName);
  EXPECT_EQ(get(u"notes.txt").substr(0, 27), u"Downloading file 'notes.txt");

  // A listing long enough for the listing file leaves the kept files out of it too, and the
  // listing file is offered only as the listing.
  for (int i = 0; i < 12; ++i) std::ofstream(own(std::string(90, 'a' + i))) << "x";
  EXPECT_EQ(dir(), u"Too many files in the directory, sending list...\r\n#/dropfile " + ownDos() +
                       u"\\templist.txt");
  const std::string sListing = readFile(own("TempList.txt"));
  EXPECT_NE(sListing.find("notes.txt\r\n"), std::string::npos);
  for (const char* sKept : {"maxdir", "TempList", "TEMPLIST"}) {
    EXPECT_EQ(sListing.find(sKept), std::string::npos) << sKept;
  }
  EXPECT_EQ(get(u"TempList.txt"), kNoFile);
}

// The own folder inside the shared tree, reached by its path or through a link to it.
TEST_F(OwnFolderTest, TheOwnFolderInsideTheRootKeepsItsFilesOutOfReach) {
  platform::NativeOptions options = this->options();
  options.sOwnFolder = dos("x/Share/Plugin");
  makeFile("x/Share/Plugin/maxdir.txt.Zz99Yy");
  makeFile("x/Share/Plugin/plugin.dll");
  auto services = std::make_shared<FakeUser>(platform::makeNativeServices(options));
  plugin::Velmora object(services);
  config::storeRootPair(*services, dos("x/Share"));
  EXPECT_FALSE(fs::exists(share("x/Share/Plugin/maxdir.txt.Zz99Yy")));  // left by a crash
  object.TurnOn();
  Text sAnswer;
  object.ReceiveNotify(u"begin", u"!Begin session", u"Alice", {}, sAnswer);
  auto ask = [&](const Text& sCode, const Text& sText) {
    object.ReceiveNotify(sCode, sText, u"Alice", {}, sAnswer);
    return sAnswer;
  };
#ifndef _WIN32
  fs::create_directory_symlink("Plugin", share("x/Share/viaLink"));
  fs::create_symlink("Plugin/maxdir.txt", share("x/Share/settings.txt"));
  EXPECT_EQ(ask(u"dir--", u"!dir"), u"[Plugin] [Sub] [viaLink] \r\na.txt");
  EXPECT_EQ(ask(u"get--", u"!get settings.txt"), kNoFile);
  EXPECT_EQ(ask(u"cd---", u"!cd viaLink"), browsing(dos("x/Share/viaLink")));
  EXPECT_EQ(ask(u"dir--", u"!dir"), u"\r\nplugin.dll");
  EXPECT_EQ(ask(u"get--", u"!get maxdir.txt"), kNoFile);
  ask(u"cd---", u"!cd ..");
#endif
  EXPECT_EQ(ask(u"cd---", u"!cd Plugin"), browsing(dos("x/Share/Plugin")));
  EXPECT_EQ(ask(u"dir--", u"!dir"), u"\r\nplugin.dll");
  EXPECT_EQ(ask(u"get--", u"!get maxdir.txt"), kNoFile);
  EXPECT_EQ(ask(u"get--", u"!get plugin.dll").substr(0, 28), u"Downloading file 'plugin.dll");
}

TEST_F(OwnFolderTest, KeptNamesAreTheFilesAndTheirTemporariesOnly) {
  const browse::KeptFiles kept(user());
  const struct {
    TextView sName;
    bool bKept, bTemporary;
  } kCases[] = {
      {u"maxdir.txt", true, false},      {u"templist.txt", true, false},
      {u"maxdir.txt.a", true, true},     {u"templist.txt.~1-2-3.tmp", true, true},
      {u"maxdir.txt.", false, false},    {u"maxdir.txtx", false, false},
      {u"xmaxdir.txt", false, false},    {u"maxdir", false, false},
      {u"templist.txt~1", false, false}, {u"", false, false},
  };
  for (const auto& c : kCases) {
    const Text sLower = user().toLower(Text(c.sName));
    EXPECT_EQ(kept.isKept(sLower), c.bKept) << toUtf8(c.sName);
    EXPECT_EQ(kept.isTemporary(sLower), c.bTemporary) << toUtf8(c.sName);
  }
}

TEST_F(OwnFolderTest, StoringTheSettingsRemovesTemporariesLeftByACrash) {
  config::storeRootPair(user(), dos("x/Share"));
  EXPECT_EQ(ownFolderNames(),
            (std::vector<std::string>{"TempList.txt", "maxdir.txt", "notes.txt"}));
}

}  // namespace
}  // namespace velmora::testing
