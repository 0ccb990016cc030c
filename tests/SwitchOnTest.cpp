// Switching the server on: with a stored root, without one, and when the root cannot be used.
#include <fstream>

#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

class SwitchOnTest : public PluginTest {
 protected:
  // Expects a clean start: the server must be off and no notice recorded before the call, since
  // both are checked afterwards.
  void expectFailsAndStaysOff(ErrorNumber number) {
    try {
      velmora.TurnOn();
      ADD_FAILURE() << "switched on";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), number);
    }
    EXPECT_FALSE(velmora.serverOn());
    EXPECT_TRUE(user().notices.empty());
  }
};

TEST_F(SwitchOnTest, AStoredRootIsLoadedAndAnnouncedWithTheTime) {
  makeDirectory("Share/Music");
  // Only the first two fields of the first line count; the third field and the second line are
  // there to be ignored.
  writeSettings(toUtf8(dos("Share") + u"|" + dos("Share/Music") + u"|ignored") + "\r\nnext|line");
  user().clock = {2026, 12, 22, 9, 8, 7};
  velmora.TurnOn();
  // The window made on the way is only pointed at the root: the root is read once, through
  // the share's boundary.
  EXPECT_EQ(user().nDirectoryPasses, 1);
  EXPECT_TRUE(velmora.serverOn());
  EXPECT_EQ(velmora.rootParent(), dos("Share"));
  EXPECT_EQ(velmora.rootDir(), dos("Share/Music"));
  EXPECT_EQ(user().notices, std::vector<Text>{u"Server Enabled at 09:08:07"});
  EXPECT_EQ(velmora.Form1().view().directoryPath(), dos("Share/Music"));
  EXPECT_EQ(velmora.Form1().view().filePath(), dos("Share/Music"));
  // The window exists after the switch-on, as its view is read above, but it was never put on
  // screen.
  EXPECT_EQ(user().nWindowsShown, 0);
}

TEST_F(SwitchOnTest, WhenTheServerIsAnnouncedTheViewAlreadyPointsAtTheRoot) {
  makeDirectory("Share");
  writeSettings(toUtf8(u"E:|" + dos("Share")));
  // The callback runs in the middle of TurnOn, at the moment of the notice. Checking only after
  // TurnOn returned could not show that the state is set before the announcement.
  user().onNotice = [&](const Text&) {
    EXPECT_TRUE(velmora.serverOn());
    EXPECT_EQ(velmora.Form1().view().directoryPath(), dos("Share"));
  };
  velmora.TurnOn();
}

TEST_F(SwitchOnTest, WithoutSettingsTheWindowAsksFirstAndTheNextSwitchOnFindsTheFile) {
  makeDirectory("Share");
  // Plays the user while the window is open: chooses the folder and presses the button that stores
  // it. The server must still be off at this point.
  user().inWindow = [&](platform::FormModel& model) {
    EXPECT_FALSE(velmora.serverOn());
    model.openDirectory(dos("Share"));
    model.pressSetDirectory();
  };
  velmora.TurnOn();
  // The path through the window announces the server without a time; the timed notice belongs to a
  // root found in the settings file.
  EXPECT_EQ(user().notices, (std::vector<Text>{u"Directory Set", u"Server enabled"}));
  EXPECT_EQ(velmora.rootDir(), dos("Share"));
  EXPECT_EQ(velmora.rootParent(), u"E:");
  user().notices.clear();
  user().clock.nSecond = 42;
  velmora.TurnOn();
  EXPECT_EQ(user().notices, std::vector<Text>{u"Server Enabled at 10:00:42"});
  // The count covers both switch-ons, so 1 means that the second did not ask again.
  EXPECT_EQ(user().nWindowsShown, 1);
}

TEST_F(SwitchOnTest, TwoSwitchOnsInARowEndInTheSameState) {
  writeSettings(toUtf8(u"E:|E:\\"));
  velmora.TurnOn();
  user().clock.nMinute = 1;
  velmora.TurnOn();
  EXPECT_EQ(user().notices,
            (std::vector<Text>{u"Server Enabled at 10:00:00", u"Server Enabled at 10:01:00"}));
  EXPECT_EQ(velmora.rootDir(), u"E:\\");
}

TEST_F(SwitchOnTest, ASettingsFileThatCannotBeReadFailsWithNothingShown) {
  writeSettings("no bar");
  expectFailsAndStaysOff(ErrorNumber::SubscriptOutOfRange);
  // Opening with trunc empties the file, which turns the missing second field into a missing line
  // and so changes the expected error.
  std::ofstream(own("maxdir.txt"), std::ios::binary | std::ios::trunc).flush();
  expectFailsAndStaysOff(ErrorNumber::InputPastEnd);
  EXPECT_TRUE(velmora.rootDir().empty());
}

TEST_F(SwitchOnTest, ARootThatIsGoneFailsAndKeepsTheServerOff) {
  writeSettings(toUtf8(u"E:|" + dos("Gone")));
  expectFailsAndStaysOff(ErrorNumber::PathNotFound);
  // The settings line itself is valid here. The root it names must not be taken over before it has
  // been opened, or rootDir would now hold the missing folder.
  EXPECT_TRUE(velmora.rootDir().empty());
}

TEST_F(SwitchOnTest, AFailedSwitchOnKeepsAServerThatWasOnServingItsRoot) {
  makeDirectory("Share");
  switchOnAt(dos("Share"));
  writeSettings(toUtf8(u"E:|" + dos("Gone")));
  // The settings now name a missing folder while the server is running. The old root and the view
  // have to stay as they were, so a failed attempt may change neither.
  EXPECT_THROW(velmora.TurnOn(), Error);
  EXPECT_TRUE(velmora.serverOn());
  EXPECT_EQ(velmora.rootDir(), dos("Share"));
  EXPECT_EQ(velmora.Form1().view().directoryPath(), dos("Share"));
}

TEST_F(SwitchOnTest, AWindowThatStoresNothingFailsTheSwitchOn) {
  // A folder in place of the settings file does not count as an existing file, so the window
  // opens; it also blocks the write, so pressing the button cannot store the root.
  std::filesystem::create_directory(own("maxdir.txt"));
  user().inWindow = [](platform::FormModel& model) { model.pressSetDirectory(); };
  EXPECT_THROW(velmora.TurnOn(), Error);
  EXPECT_FALSE(velmora.serverOn());
  ASSERT_EQ(user().notices.size(), 1u);  // only the reason the root was not stored
  // The first 19 characters are the fixed part of the notice; the text of the error follows.
  EXPECT_EQ(user().notices[0].substr(0, 19), u"Directory not set: ");
}

}  // namespace
}  // namespace velmora::testing
