// The plug-in as the IRC host drives it: a real plug-in object over a real temporary share,
// typed commands, notify messages with the sender identities the host derives from IRC
// messages, and the "#/dropfile " lines turned into native files to send.
#include <gtest/gtest.h>

#include <sstream>

#include "TempFolder.h"
#include "hosts/irc/HostServices.h"
#include "hosts/irc/IrcHost.h"
#include "hosts/irc/PluginHost.h"

namespace velmora::irc {
namespace {

// Each test gets a fresh temporary share mapped to E:, a console that writes into m_shown, and a
// plug-in host over both. The helpers type and receive are the two ways in, a typed line and a
// message from a contact; tests then pass replies to actionsFor, which sorts them into texts,
// native file paths and problems.
class PluginHostTest : public ::testing::Test {
 protected:
  PluginHostTest() {
    m_folder.write("share/Docs/Notes.txt", "notes");
    m_folder.write("share/My Report.doc", "report");
    std::filesystem::create_directories(m_folder / "plugin");
    // With 120 entries in the folder, dir answers with a list file instead of text, which
    // ServesASessionAndNamesTheFilesToSend relies on.
    for (int i = 0; i < 120; ++i)
      m_folder.write("share/Many/entry-number-" + std::to_string(i), "");
    m_options.driveFolders['E'] = (m_folder / "share").string();
    m_options.sOwnFolder = platform::dosPathOf(m_options, (m_folder / "plugin").string());
    m_options.pInput = &m_console.modalInput();
    m_options.pOutput = &m_console.modalOutput();
    UnattendedAnswers answers{true, (m_folder / "share").string()};
    // The host is built last because it takes the finished options, which is why m_host is an
    // optional.
    m_host.emplace(std::make_shared<HostServices>(m_options, m_console, answers), m_options);
  }

  hosts::PluginCall type(const std::string& sLine) {
    const auto call = m_host->typeCommand(fromUtf8(sLine), plugin::ObjectRef{this});
    EXPECT_TRUE(call) << sLine;
    // EXPECT_TRUE records a failure without stopping, so an absent call is replaced by an empty
    // one rather than dereferenced.
    return call.value_or(hosts::PluginCall{});
  }
  hosts::PluginCall receive(const std::string& sText, const std::string& sContact) {
    const auto call =
        m_host->receiveChat(fromUtf8(sText), fromUtf8(sContact), plugin::ObjectRef{this});
    EXPECT_TRUE(call) << sText;
    return call.value_or(hosts::PluginCall{});
  }
  static std::string reply(const hosts::PluginCall& call) { return toUtf8(call.sReply); }

  // Members are destroyed in reverse order, so the host goes before the options, the console, the
  // stream and the folder. m_shown must come before m_console, which is built from it.
  testing::TempFolder m_folder;
  std::ostringstream m_shown;
  Console m_console{m_shown, false};
  platform::NativeOptions m_options;
  std::optional<hosts::PluginHost> m_host;
};

TEST_F(PluginHostTest, PublishesItsNameAndCommands) {
  EXPECT_EQ(toUtf8(m_host->pluginName()), "Dorvo for MSN");
  ASSERT_EQ(m_host->commands().size(), 3u);
  EXPECT_EQ(toUtf8(m_host->commands()[0].sValue), "xdorvo <Command>");
}

TEST_F(PluginHostTest, TypedLinesSplitIntoCommandWordAndArgument) {
  // A line without a slash produces no call at all, so this goes around the helper, which expects
  // one.
  EXPECT_FALSE(m_host->typeCommand(u"hello there", {}));
  hosts::PluginCall call = type("/xclient Get My Report.doc");
  EXPECT_TRUE(call.bHandled);
  // The reply is a notify message: a tab, the command word in lower case filled up with dashes to
  // five characters, then "!" and the rest as typed. "cd" thus becomes "cd---", and the two blanks
  // after it survive.
  EXPECT_EQ(reply(call), "\tget--!Get My Report.doc");
  EXPECT_EQ(reply(type("/XCLIENT cd  two blanks")), "\tcd---!cd  two blanks");
  call = type("/xclient");
  EXPECT_FALSE(call.bHandled);
  EXPECT_EQ(reply(call), "");
  call = type("/join #channel");
  // The plug-in was asked and ran without an error, but left the command to others.
  EXPECT_TRUE(call.bSucceeded);
  EXPECT_FALSE(call.bHandled);
}

TEST_F(PluginHostTest, ServesASessionAndNamesTheFilesToSend) {
  EXPECT_TRUE(type("/xdorvo on").bHandled);
  EXPECT_NE(m_shown.str().find("[notice] Directory Set"), std::string::npos) << m_shown.str();
  EXPECT_NE(m_shown.str().find("[notice] Server enabled"), std::string::npos) << m_shown.str();

  // Text without the leading tab never becomes a plug-in call, which is different from a call that
  // comes back unhandled.
  EXPECT_FALSE(m_host->receiveChat(u"just chatting", u"alice!a@host.one", {}));
  const std::string sAlice = "alice!a@host.one";
  EXPECT_TRUE(reply(receive("\tbegin!Begin session", sAlice)).starts_with("Session begun at "));
  // Whoever takes the nick later comes from elsewhere: a different identity, not the owner.
  EXPECT_EQ(reply(receive("\tdir--!dir", "alice!x@elsewhere")), "Sorry, server currently in use");

  // The name is requested in lower case, but the answer and the path carry the spelling on disk.
  hosts::PluginCall call = receive("\tget--!get my report.doc", sAlice);
  hosts::HostActions actions = m_host->actionsFor(call.sReply);
  ASSERT_EQ(actions.messages.size(), 1u);
  EXPECT_EQ(toUtf8(actions.messages[0]), "Downloading file 'My Report.doc'");
  ASSERT_EQ(actions.files.size(), 1u);
  EXPECT_EQ(actions.files[0], (m_folder / "share/My Report.doc").string());

  receive("\tcd---!cd Many", sAlice);
  actions = m_host->actionsFor(receive("\tdir--!dir", sAlice).sReply);
  ASSERT_EQ(actions.files.size(), 1u);
  EXPECT_EQ(actions.files[0], (m_folder / "plugin/TempList.txt").string());  // "templist.txt"
  EXPECT_TRUE(std::filesystem::exists(actions.files[0]));

  // A directory that vanished under the session gives way to the one above it.
  std::filesystem::remove_all(m_folder / "share/Many");
  call = receive("\tdir--!dir", sAlice);
  EXPECT_TRUE(call.bSucceeded);
  // My Report.doc lies in the root of the share, so finding it in the listing proves the step up
  // from Many.
  EXPECT_NE(call.sReply.find(u"My Report.doc"), Text::npos) << toUtf8(call.sReply);
}

TEST_F(PluginHostTest, DropFileLinesResolveThroughTheDriveMapping) {
  const hosts::HostActions actions = m_host->actionsFor(
      u"Downloading file 'Notes.txt'\r\n#/dropfile E:\\Docs\\Notes.txt\r\n#/dropfile E:\\\\Top "
      u"level.txt\r\n#/dropfile Q:\\unmapped.txt\r\n#/dropfile not a path");
  EXPECT_EQ(actions.messages, (std::vector<Text>{u"Downloading file 'Notes.txt'"}));
  // A doubled backslash counts as one. Top level.txt is not created anywhere, so turning a path
  // into a native one does not need the file to exist.
  EXPECT_EQ(actions.files, (std::vector<std::string>{(m_folder / "share/Docs/Notes.txt").string(),
                                                     (m_folder / "share/Top level.txt").string()}));
  ASSERT_EQ(actions.problems.size(), 2u);
  EXPECT_TRUE(actions.problems[0].starts_with(u"Q:\\unmapped.txt: "));
  EXPECT_TRUE(m_host->actionsFor(u"").messages.empty());
  // The bare prefix gives an empty path, while a line without the exact prefix gives no value. The
  // prefix is matched with its case.
  EXPECT_EQ(hosts::dropFilePath(u"#/dropfile "), Text());
  EXPECT_FALSE(hosts::dropFilePath(u"#/DROPFILE x"));
  EXPECT_FALSE(hosts::dropFilePath(u"#Currently browsing: E:\\"));
}

TEST(SenderIdentity, AnAccountWinsOverTheNickMask) {
  auto identity = [](const std::string& sLine) { return senderIdentity(*parseMessage(sLine)); };
  EXPECT_EQ(identity(":alice!a@host.one PRIVMSG me :hi"), "alice!a@host.one");
  EXPECT_EQ(identity("@account=AliceAcct :alice!a@host.one PRIVMSG me :hi"), "AliceAcct");
  // An account of "*" counts as no account, so the identity falls back to the full nick mask.
  EXPECT_EQ(identity("@account=* :alice!a@host.one PRIVMSG me :hi"), "alice!a@host.one");
  EXPECT_NE(identity(":alice!a@host.one PRIVMSG me :x"),
            identity(":alice!a@host.two PRIVMSG me :x"));
}

}  // namespace
}  // namespace velmora::irc
