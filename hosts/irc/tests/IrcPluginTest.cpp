// The plug-in as the IRC host drives it: a real plug-in object over a real temporary share with
// the host's unattended notices and window, typed commands, notify messages with the sender
// identities the host derives from IRC messages, and the "#/dropfile " lines turned into
// native files to send.
#include <gtest/gtest.h>

#include <sstream>

#include "TempFolder.h"
#include "hosts/common/HostedPlugin.h"
#include "hosts/irc/HostServices.h"
#include "hosts/irc/IrcHost.h"

namespace velmora::irc {
namespace {

class IrcPluginTest : public ::testing::Test {
 protected:
  IrcPluginTest() {
    m_folder.write("share/Docs/Notes.txt", "notes");
    m_folder.write("share/My Report.doc", "report");
    std::filesystem::create_directories(m_folder / "plugin");
    for (int i = 0; i < 120; ++i)
      m_folder.write("share/Many/entry-number-" + std::to_string(i), "");
    m_options.driveFolders['E'] = (m_folder / "share").string();
    m_options.sOwnFolder = platform::dosPathOf(m_options, (m_folder / "plugin").string());
    m_options.pInput = &m_console.modalInput();
    m_options.pOutput = &m_console.modalOutput();
    UnattendedAnswers answers{true, (m_folder / "share").string()};
    m_host = hosts::HostedPlugin::create(m_folder / "plugin", m_options,
                                         pluginUiFor(m_options, m_console, answers));
    std::string sOperation;
    EXPECT_TRUE(m_host->start(Text(), {}, m_published, sOperation).bSucceeded) << sOperation;
  }

  hosts::CallOutcome type(const std::string& sLine) {
    const auto call = m_host->typeCommand(fromUtf8(sLine), plugin::ObjectRef{this});
    EXPECT_TRUE(call) << sLine;
    return call.value_or(hosts::CallOutcome{});
  }
  hosts::CallOutcome receive(const std::string& sText, const std::string& sContact) {
    const auto call =
        m_host->receiveChat(fromUtf8(sText), fromUtf8(sContact), plugin::ObjectRef{this});
    EXPECT_TRUE(call) << sText;
    return call.value_or(hosts::CallOutcome{});
  }
  static std::string reply(const hosts::CallOutcome& call) { return toUtf8(call.sText); }

  testing::TempFolder m_folder;
  std::ostringstream m_shown;
  Console m_console{m_shown, false};
  platform::NativeOptions m_options;
  std::unique_ptr<hosts::HostedPlugin> m_host;
  hosts::PublishInfo m_published;
};

TEST_F(IrcPluginTest, PublishesItsNameAndCommands) {
  EXPECT_EQ(toUtf8(m_published.sPluginName), "Dorvo for MSN");
  ASSERT_EQ(m_published.commands.size(), 3u);
  EXPECT_EQ(toUtf8(m_published.commands[0].sValue), "xdorvo <Command>");
}

TEST_F(IrcPluginTest, TypedLinesSplitIntoCommandWordAndArgument) {
  EXPECT_FALSE(m_host->typeCommand(u"hello there", {}));
  hosts::CallOutcome call = type("/xclient Get My Report.doc");
  EXPECT_TRUE(call.bHandled);
  EXPECT_EQ(reply(call), "\tget--!Get My Report.doc");
  EXPECT_EQ(reply(type("/XCLIENT cd  two blanks")), "\tcd---!cd  two blanks");
  call = type("/xclient");
  EXPECT_FALSE(call.bHandled);
  EXPECT_EQ(reply(call), "");
  call = type("/join #channel");
  EXPECT_TRUE(call.bSucceeded);
  EXPECT_FALSE(call.bHandled);
}

TEST_F(IrcPluginTest, ServesASessionAndNamesTheFilesToSend) {
  EXPECT_TRUE(type("/xdorvo on").bHandled);
  EXPECT_NE(m_shown.str().find("[notice] Directory Set"), std::string::npos) << m_shown.str();
  EXPECT_NE(m_shown.str().find("[notice] Server enabled"), std::string::npos) << m_shown.str();

  EXPECT_FALSE(m_host->receiveChat(u"just chatting", u"alice!a@host.one", {}));
  const std::string sAlice = "alice!a@host.one";
  EXPECT_TRUE(reply(receive("\tbegin!Begin session", sAlice)).starts_with("Session begun at "));
  // Whoever takes the nick later comes from elsewhere: a different identity, not the owner.
  EXPECT_EQ(reply(receive("\tdir--!dir", "alice!x@elsewhere")), "Sorry, server currently in use");

  hosts::CallOutcome call = receive("\tget--!get my report.doc", sAlice);
  hosts::HostActions actions = m_host->actionsFor(call.sText);
  ASSERT_EQ(actions.messages.size(), 1u);
  EXPECT_EQ(toUtf8(actions.messages[0]), "Downloading file 'My Report.doc'");
  ASSERT_EQ(actions.files.size(), 1u);
  EXPECT_EQ(actions.files[0].nativePath, m_folder / "share/My Report.doc");

  receive("\tcd---!cd Many", sAlice);
  actions = m_host->actionsFor(receive("\tdir--!dir", sAlice).sText);
  ASSERT_EQ(actions.files.size(), 1u);
  EXPECT_EQ(actions.files[0].nativePath, m_folder / "plugin/TempList.txt");  // "templist.txt"
  EXPECT_TRUE(std::filesystem::exists(actions.files[0].nativePath));

  // A directory that vanished under the session fails the call; the host sends nothing for it.
  std::filesystem::remove_all(m_folder / "share/Many");
  call = receive("\tdir--!dir", sAlice);
  EXPECT_FALSE(call.bSucceeded);
  EXPECT_TRUE(call.failureText().starts_with(u"error 76: ")) << toUtf8(call.failureText());
}

TEST(SenderIdentity, AnAccountWinsOverTheNickMask) {
  auto identity = [](const std::string& sLine) { return senderIdentity(*parseMessage(sLine)); };
  EXPECT_EQ(identity(":alice!a@host.one PRIVMSG me :hi"), "alice!a@host.one");
  EXPECT_EQ(identity("@account=AliceAcct :alice!a@host.one PRIVMSG me :hi"), "AliceAcct");
  EXPECT_EQ(identity("@account=* :alice!a@host.one PRIVMSG me :hi"), "alice!a@host.one");
  EXPECT_NE(identity(":alice!a@host.one PRIVMSG me :x"),
            identity(":alice!a@host.two PRIVMSG me :x"));
}

}  // namespace
}  // namespace velmora::irc
