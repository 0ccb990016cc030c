// What a contact with an ordinary client is shown: folders relative to the share, the second
// line of a refused change without its "#", and a listing whose names never run together, also
// where a name holds the listing's own separators. A real plug-in serves a real temporary
// share; a contact whose plug-in asks still gets the plug-in's answer as it is.
#include "hosts/common/PlainAnswer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/ConsoleUi.h"
#include "hosts/common/console/tests/TempFolder.h"
#include "platform/PathRules.h"

namespace velmora::hosts {
namespace {

TEST(ShareRelativePath, ShowsFoldersFromTheTopOfTheShare) {
  struct Case {
    const char16_t* pPath;
    std::optional<Text> root;
    const char16_t* pShown;
  };
  const Case kCases[] = {
      {u"E:\\Files\\Share", u"E:\\Files\\Share", u"/"},
      {u"E:\\Files\\Share\\Sub", u"E:\\Files\\Share", u"/Sub"},
      {u"E:\\Files\\Share\\Sub\\Deeper", u"E:\\Files\\Share", u"/Sub/Deeper"},
      {u"E:\\Files\\Share\\sub", u"E:\\Files\\Share\\", u"/sub"},  // a stored trailing "\"
      {u"e:\\files\\share\\Sub", u"E:\\Files\\Share", u"/Sub"},    // spelled in another case
      {u"E:\\", u"E:\\", u"/"},                                    // a whole drive
      {u"E:\\A b\\c, d", u"E:\\", u"/A b/c, d"},
      // Not beneath the root: a sibling that only begins like it, another place, no root.
      {u"E:\\Files\\Shared", u"E:\\Files\\Share", u"Shared"},
      {u"E:\\Elsewhere\\Sub", u"E:\\Files\\Share", u"Sub"},
      {u"E:\\Files\\Share\\Sub", std::nullopt, u"Sub"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(toUtf8(shareRelativePath(c.pPath, c.root)), toUtf8(c.pShown)) << toUtf8(c.pPath);
  }
}

TEST(SplitJoinedNames, GroupsThePiecesIntoTheNamesTheFolderHolds) {
  struct Case {
    const char16_t* pJoined;
    const char16_t* pSeparator;
    std::set<Text> known;
    std::vector<Text> names;
  };
  const Case kCases[] = {
      {u"a.txt,b.txt", u",", {u"a.txt", u"b.txt"}, {u"a.txt", u"b.txt"}},
      {u"a,b.txt,c.txt", u",", {u"a,b.txt", u"c.txt"}, {u"a,b.txt", u"c.txt"}},
      {u"1,2,3", u",", {u"1,2,3"}, {u"1,2,3"}},
      // Both "a" and "a,b" are there: the grouping that leaves no piece over wins.
      {u"a,b,c", u",", {u"a", u"a,b", u"b,c"}, {u"a", u"b,c"}},
      {u"a,b,c", u",", {u"a", u"b", u"c", u"a,b"}, {u"a,b", u"c"}},
      // Names the folder no longer holds stand as the listing gives them.
      {u"gone,x,y", u",", {u"x,y"}, {u"gone", u"x,y"}},
      {u"p,q", u",", {}, {u"p", u"q"}},
      {u",", u",", {u","}, {u","}},
      {u"x] [y] [z", u"] [", {u"x] [y", u"z"}, {u"x] [y", u"z"}},
      {u"one", u",", {}, {u"one"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(splitJoinedNames(c.pJoined, c.pSeparator, c.known), c.names) << toUtf8(c.pJoined);
  }
}

class PlainAnswerTest : public ::testing::Test {
 protected:
  PlainAnswerTest() {
    // The share lies two folders down a drive, so that its own path never shows.
    const std::string sShare = "Files/Share/";
    m_folder.write(sShare + "Sub/Deeper/deep.txt", "deep");
    m_folder.write(sShare + "a,b.txt", "comma");
    m_folder.write(sShare + "c.txt", "c");
    m_folder.write(sShare + " it's, é.txt", "odd");
    std::filesystem::create_directories(m_folder / (sShare + "x] [y"));
    std::filesystem::create_directories(m_folder / (sShare + "Empty"));
    std::filesystem::create_directories(m_folder / "plugin");
    m_options.driveFolders['E'] = m_folder.path().string();
    m_options.sOwnFolder = platform::dosPathOf(m_options, (m_folder / "plugin").string());
    m_options.pInput = &m_console.modalInput();
    m_options.pOutput = &m_console.modalOutput();
    UnattendedAnswers answers{true, (m_folder / "Files/Share").string()};
    m_plugin = HostedPlugin::create(m_folder / "plugin", m_options,
                                    pluginUiFor(m_options, m_console, answers));
    PublishInfo published;
    std::string sOperation;
    EXPECT_TRUE(m_plugin->start(Text(), {}, published, sOperation).bSucceeded) << sOperation;
  }

  /// The lines a contact is sent for sText: a plain command, or their plug-in's request.
  std::vector<std::string> sent(const std::string& sText) {
    const std::optional<HostAnswer> answer =
        answerContact(*m_plugin, fromUtf8(sText), u"alice", {}, {u"a message", u"by link"});
    EXPECT_TRUE(answer && answer->call.bSucceeded) << sText;
    std::vector<std::string> lines;
    if (answer) {
      for (const Text& sLine : answer->actions.messages) lines.push_back(toUtf8(sLine));
    }
    return lines;
  }

  testing::TempFolder m_folder;
  std::ostringstream m_shown;
  Console m_console{m_shown, false};
  platform::NativeOptions m_options;
  std::unique_ptr<HostedPlugin> m_plugin;
};

TEST_F(PlainAnswerTest, APlainClientSeesTheShareFromItsTopAndNamesThatNeverRunTogether) {
  ASSERT_TRUE(m_plugin->typeCommand(u"/xdorvo on", {})->bHandled) << m_shown.str();
  ASSERT_EQ(sent("!begin").size(), 1u);
  struct Step {
    const char* pSent;
    std::vector<std::string> shown;
  };
  const std::vector<Step> steps = {
      {"!dir",
       {R"(Folders: "Empty", "Sub", "x] [y")", R"(Files: " it's, é.txt", "a,b.txt", "c.txt")"}},
      {"!cd sub", {"Currently browsing: /sub"}},
      {"!cd Deeper", {"Currently browsing: /sub/Deeper"}},
      {"!dir", {"Folders: none", R"(Files: "deep.txt")"}},
      {"!cd Nowhere", {"Directory does not exist", "Currently browsing: /sub/Deeper"}},
      {"!cd ..", {"Currently browsing: /sub"}},
      {"!dir", {R"(Folders: "Deeper")", "Files: none"}},
      {"!cd ..", {"Currently browsing: /"}},
      {"!cd ..", {"Currently browsing: /"}},  // refused at the top
      {"!cd x] [y", {"Currently browsing: /x] [y"}},
      {"!cd ..", {"Currently browsing: /"}},
      {"!cd Empty", {"Currently browsing: /Empty"}},
      {"!dir", {"Directory is empty!"}},
      {"!cd ..", {"Currently browsing: /"}},
      {"!get A,B.TXT", {"Downloading file 'a,b.txt'"}},
      {"!get nothing", {"Error, file does not exist"}},
  };
  for (const Step& step : steps) {
    const std::vector<std::string> shown = sent(step.pSent);
    EXPECT_EQ(shown, step.shown) << step.pSent;
    // Nothing shown tells where the share lies on the disk.
    for (const std::string& sLine : shown) {
      EXPECT_EQ(sLine.find("E:"), std::string::npos) << sLine;
      EXPECT_FALSE(sLine.starts_with("#")) << sLine;
    }
  }
}

TEST_F(PlainAnswerTest, AContactsPlugInGetsThePlugInsAnswerAsItIs) {
  ASSERT_TRUE(m_plugin->typeCommand(u"/xdorvo on", {})->bHandled) << m_shown.str();
  ASSERT_EQ(sent("\tbegin!Begin session").size(), 1u);
  EXPECT_EQ(sent("\tdir--!dir"),
            (std::vector<std::string>{"[Empty] [Sub] [x] [y] ", " it's, é.txt,a,b.txt,c.txt"}));
  EXPECT_EQ(sent("\tcd---!cd Sub"),
            std::vector<std::string>{"Currently browsing: E:\\Files\\Share\\Sub"});
  EXPECT_EQ(sent("\tcd---!cd Nowhere"),
            (std::vector<std::string>{"Directory does not exist",
                                      "#Currently browsing: E:\\Files\\Share\\Sub"}));
  // The same session goes on with plain commands, from the same place.
  EXPECT_EQ(sent("!cd .."), std::vector<std::string>{"Currently browsing: /"});
}

TEST_F(PlainAnswerTest, TheRootIsTheOneSwitchedOnNotOneStoredSince) {
  ASSERT_TRUE(m_plugin->typeCommand(u"/xdorvo on", {})->bHandled) << m_shown.str();
  // A root stored later takes effect only at the next switch-on; until then the old one is
  // served, and paths are shown from its top.
  const Text sOther = platform::dosPathOf(m_options, (m_folder / "Files/Share/Sub").string());
  std::ofstream(m_folder / "plugin/maxdir.txt", std::ios::binary)
      << toUtf8(platform::cutForm(sOther) + u"|" + sOther + u"\r\n");
  ASSERT_EQ(sent("!begin").size(), 1u);
  EXPECT_EQ(sent("!cd Sub"), std::vector<std::string>{"Currently browsing: /Sub"});
  ASSERT_TRUE(m_plugin->typeCommand(u"/xdorvo on", {})->bHandled) << m_shown.str();
  EXPECT_EQ(sent("!cd Deeper"), std::vector<std::string>{"Currently browsing: /Deeper"});
}

}  // namespace
}  // namespace velmora::hosts
