// The configuration window's logic: loading, moving the lists, "Set Directory", and that it is
// only ever hidden.
#include "config/ConfigurationWindow.h"
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class ConfigurationWindowTest : public PluginTest {
 protected:
  Text label() { return velmora.Form1().labelText(); }
  void showWindow(std::function<void(platform::FormModel&)> inWindow) {
    user().inWindow = std::move(inWindow);
    Text sResult = u"(untouched)";
    EXPECT_TRUE(velmora.ParseCommand(u"/xdorvo", u"setdir", {}, sResult));
    EXPECT_EQ(sResult, u"(untouched)");
  }
};

TEST_F(ConfigurationWindowTest, LoadingWithoutSettingsStartsOnTheOwnFolder) {
  EXPECT_EQ(label(), u"Root Dir: ");
  EXPECT_EQ(velmora.Form1().directoryPath(), ownDos());
  EXPECT_TRUE(user().bCloseItemRemoved);
  EXPECT_FALSE(velmora.Form1().isShown());
}

TEST_F(ConfigurationWindowTest, LoadingPointsTheListsAtTheStoredRoot) {
  makeDirectory("Share/Music");
  writeSettings(toUtf8(dos("Share") + u"|" + dos("Share/Music")));
  EXPECT_EQ(label(), u"Root Dir: " + dos("Share/Music"));
  browse::DirectoryView& view = velmora.Form1().view();
  EXPECT_EQ(view.directoryPath(), dos("Share/Music"));
  EXPECT_EQ(view.filePath(), dos("Share/Music"));
  EXPECT_EQ(view.drive(), u"E:");
}

TEST_F(ConfigurationWindowTest, AStoredRootThatIsGoneStillLetsTheWindowOpen) {
  writeSettings(toUtf8(dos() + u"|" + dos("Gone")));
  EXPECT_EQ(label(), u"Root Dir: " + dos("Gone"));
  EXPECT_EQ(velmora.Form1().directoryPath(), ownDos());
  makeDirectory("New");
  showWindow([&](platform::FormModel& model) {
    model.openDirectory(dos("New"));
    model.pressSetDirectory();
  });
  EXPECT_EQ(readFile(own("maxdir.txt")), toUtf8(u"E:|" + dos("New")) + "\r\n");
  // Switching on with the new root now works.
  velmora.TurnOn();
  EXPECT_TRUE(velmora.serverOn());
}

TEST_F(ConfigurationWindowTest, AMalformedSettingsFileFailsTheLoading) {
  writeSettings("no bar here");
  try {
    velmora.Form1();
    ADD_FAILURE() << "loaded";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), ErrorNumber::SubscriptOutOfRange);
  }
  EXPECT_FALSE(velmora.hasForm1());
}

TEST_F(ConfigurationWindowTest, SetDirectoryStoresTheListsPathAndHides) {
  makeDirectory("Share/Music");
  showWindow([&](platform::FormModel& model) {
    model.openDirectory(dos("Share"));
    model.openDirectory(dos("Share/Music"));
    model.pressSetDirectory();
  });
  EXPECT_EQ(readFile(own("maxdir.txt")), toUtf8(dos("Share") + u"|" + dos("Share/Music")) + "\r\n");
  EXPECT_EQ(user().notices, std::vector<Text>{u"Directory Set"});
  EXPECT_FALSE(velmora.Form1().isShown());
  EXPECT_EQ(label(), u"Root Dir: ");  // the label keeps the root of the loading
  // Moving the directory list does not move the file list.
  EXPECT_EQ(velmora.Form1().view().filePath(), ownDos());
}

TEST_F(ConfigurationWindowTest, ADriveRootIsStoredWithItsBackslash) {
  showWindow([](platform::FormModel& model) {
    model.changeDrive(u"E:");
    model.pressSetDirectory();
  });
  EXPECT_EQ(readFile(own("maxdir.txt")), "E:|E:\\\r\n");
}

TEST_F(ConfigurationWindowTest, ADriveChangeMovesOnlyTheDirectoryList) {
  showWindow([&](platform::FormModel& model) {
    model.changeDrive(u"E: [share]");
    EXPECT_EQ(model.directoryPath(), u"E:\\");
    EXPECT_EQ(model.drive(), u"E:");
    // A drive that cannot be read leaves both lists where they were.
    EXPECT_THROW(model.changeDrive(u"Q:"), Error);
    EXPECT_EQ(model.directoryPath(), u"E:\\");
    EXPECT_EQ(model.drive(), u"E:");
    model.pressSetDirectory();
  });
  EXPECT_EQ(velmora.Form1().view().filePath(), ownDos());
}

TEST_F(ConfigurationWindowTest, AnUnwritableSettingsFileLetsTheUserOutWithTheReason) {
  std::filesystem::create_directory(own("maxdir.txt"));  // a folder where the file should be
  showWindow([](platform::FormModel& model) { model.pressSetDirectory(); });
  ASSERT_EQ(user().notices.size(), 1u);
  EXPECT_EQ(user().notices[0].substr(0, 19), u"Directory not set: ");
  EXPECT_FALSE(velmora.Form1().isShown());
  EXPECT_TRUE(std::filesystem::is_directory(own("maxdir.txt")));
}

TEST_F(ConfigurationWindowTest, ASecondShowingReusesTheWindowWithoutLoading) {
  showWindow([](platform::FormModel& model) { model.pressSetDirectory(); });
  writeSettings(toUtf8(dos() + u"|" + dos()));
  showWindow([](platform::FormModel& model) { model.pressSetDirectory(); });
  EXPECT_EQ(user().nSurfacesMade, 1);
  EXPECT_EQ(user().nWindowsShown, 2);
  EXPECT_EQ(label(), u"Root Dir: ");
}

TEST_F(ConfigurationWindowTest, TheWindowMovesTheRemoteCurrentDirectoryOnlyInsideTheRoot) {
  makeDirectory("Share/A");
  makeDirectory("Share/B");
  makeDirectory("Elsewhere/Private");
  switchOnAt(dos("Share"));
  request(u"begin", u"!Begin session");
  // While the window is up, a request arrives and uses the very lists the user moves: inside
  // the root it goes on from there; outside, it starts again at the root (the root loaded at
  // switch-on, not the one the window stores).
  showWindow([&](platform::FormModel& model) {
    model.openDirectory(dos("Share/B"));
    EXPECT_EQ(notify(u"cd---", u"!cd ..").sTextToSend, u"Currently browsing: " + dos("Share"));
    model.openDirectory(dos("Elsewhere"));
    EXPECT_EQ(notify(u"dir--", u"!dir").sTextToSend, u"[A] [B] \r\n");
    model.openDirectory(dos("Elsewhere"));
    model.pressSetDirectory();
  });
  EXPECT_EQ(request(u"cd---", u"!cd ..").sTextToSend, u"Currently browsing: " + dos("Share"));
  EXPECT_EQ(request(u"cd---", u"!cd Private").sTextToSend,
            u"Directory does not exist\r\n#Currently browsing: " + dos("Share"));
}

}  // namespace
}  // namespace velmora::testing
