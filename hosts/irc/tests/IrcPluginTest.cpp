// The plug-in as the IRC host drives it: a real plug-in object over a real temporary share with
// the host's unattended notices and window, typed commands, notify messages with the sender
// identities the host derives from IRC messages, and the "#/dropfile " lines turned into
// native files to send.
#include <gtest/gtest.h>

#include <sstream>

#include "hosts/common/HostedPlugin.h"
#include "hosts/common/PlainCommands.h"
#include "hosts/common/console/ConsoleUi.h"
#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/irc/IrcHost.h"

namespace velmora::irc {
namespace {

class IrcPluginTest : public ::testing::Test {
 protected:
  IrcPluginTest() {
    m_folder.write("share/Docs/Notes.txt", "notes");
    m_folder.write("share/My Report.doc", "report");
    m_folder.write("secret.txt", "outside the share");
    std::filesystem::create_directories(m_folder / "plugin");
    // Links that lead out of the share.
    std::filesystem::create_symlink(m_folder / "secret.txt", m_folder / "share/link.txt");
    std::filesystem::create_directory_symlink(m_folder.path(), m_folder / "share/up");
    for (int i = 0; i < 120; ++i)
      m_folder.write("share/Many/entry-number-" + std::to_string(i), "");
    m_options.driveFolders['E'] = (m_folder / "share").string();
    m_options.sOwnFolder = platform::dosPathOf(m_options, (m_folder / "plugin").string());
    m_options.pInput = &m_console.modalInput();
    m_options.pOutput = &m_console.modalOutput();
    hosts::UnattendedAnswers answers{true, (m_folder / "share").string()};
    m_host = hosts::HostedPlugin::create(m_folder / "plugin", m_options,
                                         hosts::pluginUiFor(m_options, m_console, answers));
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
  std::optional<hosts::PlainCommandAnswer> plain(const std::string& sText,
                                                 const std::string& sContact) {
    return hosts::receivePlainCommand(*m_host, fromUtf8(sText), fromUtf8(sContact),
                                      plugin::ObjectRef{this}, kPlainWording);
  }
  /// The answer to a plain command that the plug-in served.
  std::string served(const std::string& sText, const std::string& sContact) {
    const auto answer = plain(sText, sContact);
    EXPECT_TRUE(answer && answer->kind == hosts::PlainCommandAnswer::Kind::Request) << sText;
    return answer ? toUtf8(answer->call.sText) : std::string();
  }

  hosts::testing::TempFolder m_folder;
  std::ostringstream m_shown;
  hosts::Console m_console{m_shown, false};
  platform::NativeOptions m_options;
  std::unique_ptr<hosts::HostedPlugin> m_host;  // before the console it prints to goes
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

  // A directory that vanished under the session gives way to the one above it.
  std::filesystem::remove_all(m_folder / "share/Many");
  call = receive("\tdir--!dir", sAlice);
  EXPECT_TRUE(call.bSucceeded);
  EXPECT_NE(call.sText.find(u"My Report.doc"), Text::npos) << toUtf8(call.sText);
}

TEST_F(IrcPluginTest, PlainCommandsAreTheClientCommandsOfThePlugIn) {
  EXPECT_TRUE(type("/xdorvo on").bHandled);
  const std::string sAlice = "alice!a@host.one";
  // Before a session the plug-in answers nothing but "begin", as it does its own requests.
  EXPECT_EQ(served("!status", sAlice), "");
  EXPECT_TRUE(served("!begin", sAlice).starts_with("Session begun at "));
  EXPECT_EQ(served("!STATUS", sAlice), "Server is enabled");
  EXPECT_EQ(served("!dir", "bob!b@host.two"), "Sorry, server currently in use");
  EXPECT_NE(served("!dir", sAlice).find("[Docs]"), std::string::npos);
  EXPECT_EQ(served("!cd Docs", sAlice), "Currently browsing: E:\\Docs");
  EXPECT_EQ(served("!Get notes.txt", sAlice),
            "Downloading file 'Notes.txt'\r\n#/dropfile E:\\Docs\\Notes.txt");
  EXPECT_TRUE(served("!cd ..", sAlice).starts_with("Currently browsing: E:\\"));
  EXPECT_TRUE(served("!end", sAlice).starts_with("Session ended at "));

  // The request the plug-in built goes with the answer, for the host's record.
  const auto answer = plain("!cd Docs", sAlice);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sRequest, u"\tcd---!cd Docs");
}

TEST_F(IrcPluginTest, PlainHelpIsTheHostsAndNothingElseIsAnswered) {
  using Kind = hosts::PlainCommandAnswer::Kind;
  const std::size_t nShownBefore = m_shown.str().size();
  struct Case {
    const char* sText;
    Kind kind;
  };
  // "!hello" is the plug-in's help (its first three letters); its box is for the serving user
  // and stays shut, and the contact gets the host's help.
  for (const Case& c :
       {Case{"!help", Kind::Help}, Case{"!HELP me", Kind::Help}, Case{"!hello", Kind::Help},
        Case{"!bogus x", Kind::Unknown}, Case{"!cd", Kind::Unknown}}) {
    const auto answer = plain(c.sText, "alice!a@host.one");
    ASSERT_TRUE(answer) << c.sText;
    EXPECT_EQ(answer->kind, c.kind) << c.sText;
  }
  EXPECT_EQ(m_shown.str().size(), nShownBefore) << m_shown.str();
  EXPECT_EQ(toUtf8(plain("!bogus x", "a")->sAnswer),
            "Unknown command !bogus - send !help for the list");
  const std::string sHelp = toUtf8(hosts::plainCommandHelp(kPlainWording));
  for (const char* sCommand : {"!begin", "!dir", "!cd NAME", "!cd ..", "!get NAME", "!end"}) {
    EXPECT_NE(sHelp.find(sCommand), std::string::npos) << sCommand;
  }
  for (const char* sText : {"hello", "!", "! dir", "!!dir", "\tdir--!dir", "", " !dir"}) {
    EXPECT_FALSE(plain(sText, "alice!a@host.one")) << sText;
  }
}

TEST_F(IrcPluginTest, PlainRequestsForWhatLiesOutsideAreRefusedAsThePlugInsOwn) {
  EXPECT_TRUE(type("/xdorvo on").bHandled);
  const std::string sAlice = "alice!a@host.one";
  EXPECT_TRUE(served("!begin", sAlice).starts_with("Session begun at "));
  for (const std::string sArgument :
       {"get ../secret.txt", "get ..\\secret.txt", "get link.txt", "get /etc/passwd", "cd /etc",
        "cd ..", "cd up", "cd ..\\..", "get up\\secret.txt"}) {
    // What the contact's plug-in would send, and what the plain command makes of the same.
    const Text sRequest = m_host->typeCommand(fromUtf8("/xclient " + sArgument), {})->sText;
    const hosts::CallOutcome viaPlugIn = receive(toUtf8(sRequest), sAlice);
    const auto viaPlain = plain("!" + sArgument, sAlice);
    ASSERT_TRUE(viaPlain) << sArgument;
    EXPECT_EQ(viaPlain->call.bSucceeded, viaPlugIn.bSucceeded) << sArgument;
    EXPECT_EQ(viaPlain->call.bHandled, viaPlugIn.bHandled) << sArgument;
    EXPECT_EQ(viaPlain->call.sText, viaPlugIn.sText) << sArgument;
    EXPECT_EQ(m_host->actionsFor(viaPlain->call.sText).files.size(), 0u) << sArgument;
    // Refused, or kept at the top of the share.
    const std::string sReply = reply(viaPlain->call);
    EXPECT_TRUE(!sReply.starts_with("Currently browsing") || sReply == "Currently browsing: E:\\")
        << sArgument << ": " << sReply;
  }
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
