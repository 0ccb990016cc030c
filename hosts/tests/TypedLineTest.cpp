// How every host reads typed lines and the texts a plug-in hands back: one table of typed lines
// and one of returned texts, run through the adapter that velmora-chat and velmora-irc share
// (its typeCommand and actionsFor), so the rule is the same for both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hosts/common/HostedPlugin.h"

namespace velmora::hosts {
namespace {

// Records the arguments of each ParseCommand and answers it as not handled.
class CommandRecorder final : public plugin::AutomationObject {
 public:
  plugin::CallResult invoke(TextView sName, std::vector<plugin::Variant>& args) override {
    if (sName == u"ParseCommand") parsed.push_back({args[0].text(), args[1].text()});
    plugin::CallResult result;
    result.result = plugin::Variant(false);
    return result;
  }
  std::vector<std::pair<Text, Text>> parsed;
};

TEST(TypedLine, ACommandWordIsSlashAndAWordAndTheArgumentIsTheRestAsTyped) {
  struct Case {
    TextView sLine;
    bool bCommand;
    TextView sCommand;
    TextView sArg;
  };
  const Case kCases[] = {
      {u"/xclient get My Notes.txt", true, u"/xclient", u"get My Notes.txt"},
      {u"/xdorvo on", true, u"/xdorvo", u"on"},
      {u"/xdorvo", true, u"/xdorvo", u""},
      {u"/xdorvo ", true, u"/xdorvo", u""},
      // Only the one blank after the word goes; the plug-in sees any further ones.
      {u"/xclient  get  x ", true, u"/xclient", u" get  x "},
      {u"/XClient STATUS", true, u"/XClient", u"STATUS"},
      {u"/me waves", true, u"/me", u"waves"},
      {u"//x y", true, u"//x", u"y"},
      // "/" alone and "/" before a blank name no command word: chat, as typed.
      {u"/", false, u"", u""},
      {u"/ x", false, u"", u""},
      {u"/ ", false, u"", u""},
      {u"", false, u"", u""},
      {u"hello /xdorvo on", false, u"", u""},
      {u" /xdorvo on", false, u"", u""},
      {u"#/dropfile E:\\x", false, u"", u""},
      {u"\t/xdorvo", false, u"", u""},
  };
  for (const Case& c : kCases) {
    auto recorder = std::make_unique<CommandRecorder>();
    CommandRecorder& calls = *recorder;
    HostedPlugin plugin(std::move(recorder), {});
    const std::optional<CallOutcome> outcome = plugin.typeCommand(c.sLine, {});
    EXPECT_EQ(outcome.has_value(), c.bCommand) << toUtf8(c.sLine);
    EXPECT_EQ(splitCommandLine(c.sLine).has_value(), c.bCommand) << toUtf8(c.sLine);
    if (!c.bCommand) {
      EXPECT_TRUE(calls.parsed.empty()) << toUtf8(c.sLine);
      continue;
    }
    ASSERT_EQ(calls.parsed.size(), 1u) << toUtf8(c.sLine);
    EXPECT_EQ(calls.parsed[0].first, c.sCommand) << toUtf8(c.sLine);
    EXPECT_EQ(calls.parsed[0].second, c.sArg) << toUtf8(c.sLine);
  }
}

class ReturnedText : public ::testing::Test {
 protected:
  ReturnedText()
      : m_share(std::filesystem::temp_directory_path() /
                ("velmora-typed-line-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()))) {
    std::filesystem::create_directories(m_share / "Docs");
    std::ofstream(m_share / "Docs" / "My Notes.txt") << "notes";
    m_options.driveFolders['E'] = m_share.string();
  }
  ~ReturnedText() override { std::filesystem::remove_all(m_share); }

  std::filesystem::path m_share;
  platform::NativeOptions m_options;
};

TEST_F(ReturnedText, EachLineEndEndsALineAndDropFileLinesNameFiles) {
  struct Case {
    TextView sText;
    std::vector<Text> messages;
    std::vector<Text> dropPaths;
  };
  const Case kCases[] = {
      {u"Downloading file 'My Notes.txt'\r\n#/dropfile E:\\Docs\\My Notes.txt",
       {u"Downloading file 'My Notes.txt'"},
       {u"E:\\Docs\\My Notes.txt"}},
      // CR LF, a lone CR and a lone LF each end one line.
      {u"a\r\nb", {u"a", u"b"}, {}},
      {u"a\rb", {u"a", u"b"}, {}},
      {u"a\nb", {u"a", u"b"}, {}},
      {u"a\n\rb", {u"a", u"", u"b"}, {}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}, {}},
      {u"\r", {u"", u""}, {}},
      {u"", {u""}, {}},
      // A "#/dropfile " line after a lone CR is one as well, and its path stops at the CR.
      {u"Downloading\r#/dropfile E:\\Docs\\My Notes.txt\rtail",
       {u"Downloading", u"tail"},
       {u"E:\\Docs\\My Notes.txt"}},
      // The path is the whole rest of the line: blanks at its end, quotes and all.
      {u"x\r\n#/dropfile E:\\a b \r\n", {u"x", u""}, {u"E:\\a b "}},
      {u"#/dropfile E:\\\"q\".txt", {}, {u"E:\\\"q\".txt"}},
      {u"a\n#/dropfile E:\\1\nb\r\n#/dropfile E:\\2", {u"a", u"b"}, {u"E:\\1", u"E:\\2"}},
      // Not a drop-file line: another case, no blank, or not at the start of the line.
      {u"#/DROPFILE E:\\x", {u"#/DROPFILE E:\\x"}, {}},
      {u"#/dropfileE:\\x", {u"#/dropfileE:\\x"}, {}},
      {u"see #/dropfile E:\\x", {u"see #/dropfile E:\\x"}, {}},
      {u"Directory does not exist\r\n#Currently browsing: E:\\",
       {u"Directory does not exist", u"#Currently browsing: E:\\"},
       {}},
      {u"#/dropfile ", {}, {u""}},
  };
  for (const Case& c : kCases) {
    HostedPlugin plugin(std::make_unique<CommandRecorder>(), m_options);
    const HostActions actions = plugin.actionsFor(c.sText);
    EXPECT_EQ(actions.messages, c.messages) << toUtf8(c.sText);
    std::vector<Text> dropPaths;
    for (const FileToSend& file : actions.files) dropPaths.push_back(file.sDosPath);
    EXPECT_EQ(dropPaths, c.dropPaths) << toUtf8(c.sText);
  }
}

TEST_F(ReturnedText, DropFilePathsResolveThroughTheDriveMapping) {
  const HostActions actions = actionsFor(
      u"#/dropfile E:\\DOCS\\my notes.txt\r\n#/dropfile E:\\\\Top level.txt\r\n"
      u"#/dropfile Q:\\unmapped.txt\r\n#/dropfile not a path",
      m_options);
  ASSERT_EQ(actions.files.size(), 4u);
  // Each part is found without regard to case, as Windows would.
  EXPECT_EQ(actions.files[0].nativePath, m_share / "Docs" / "My Notes.txt");
  EXPECT_TRUE(actions.files[0].sProblem.empty());
  EXPECT_EQ(actions.files[1].nativePath, m_share / "Top level.txt");
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_TRUE(actions.files[i].nativePath.empty()) << i;
    EXPECT_FALSE(actions.files[i].sProblem.empty()) << i;
  }
}

}  // namespace
}  // namespace velmora::hosts
