// The console hosts' shared command-line pieces: the loop over a host's table of options,
// "host:port", the options about this machine and the split of a typed host command.
#include <gtest/gtest.h>

#include "hosts/common/console/HostCommandLine.h"

namespace velmora::hosts {
namespace {

// Each case records what the table's actions saw, so the test shows both the outcome and how far
// the loop came before it stopped.
TEST(CommandLine, OneLoopTakesFlagsValuesAndTheLocalOptionsAndStopsAtTheFirstError) {
  struct Case {
    std::vector<std::string> args;
    std::string sTaken;  // what the table's options took, in order
    std::string sError;
    bool bHelp = false;
  };
  // A last argument that is not a flag gets one message for both possible faults, a missing value
  // or an unknown name; with something after it, --what is plainly unknown. Help ends the loop at
  // once: after "--flag -h" the unknown --what is never reported. In the --drive case the empty
  // sTaken shows that --flag, which follows the error, was not run.
  const Case kCases[] = {
      {{"--flag", "--name", "x", "--state", "/tmp/s", "--unattended"}, "flag;name=x;", ""},
      {{"--name", "--flag"}, "name=--flag;", ""},  // a value is taken as it is
      {{"--name"}, "", "--name needs a value, or is unknown"},
      {{"--what"}, "", "--what needs a value, or is unknown"},
      {{"--what", "x", "--flag"}, "", "unknown option --what"},
      {{"--name", "bad", "--flag"}, "name=bad;", "bad --name bad"},
      {{"--drive", "1", "--flag"}, "", "bad --drive 1 (want X=DIR)"},
      {{"--flag", "-h", "--what"}, "flag;", "", true},
      {{"--help"}, "", "", true},
      {{}, "", ""},
  };
  for (const Case& c : kCases) {
    std::string sTaken;
    // An entry is the option's name, whether it takes a value, and its action. The action returns
    // the error text, and an empty string means the value was taken.
    const std::vector<CommandLineOption> table = {
        {"--flag", false, [&](const std::string&) { return (sTaken += "flag;", ""); }},
        {"--name", true,
         [&](const std::string& sValue) {
           // The value is recorded before it is judged, which is why the "bad" case expects
           // "name=bad;" together with its error.
           sTaken += "name=" + sValue + ";";
           return sValue == "bad" ? "bad --name " + sValue : std::string();
         }},
    };
    // Made afresh for each case, so a state folder or an --unattended from one case cannot show up
    // in the next.
    LocalSettings local = defaultLocalSettings("velmora-test");
    const CommandLineOutcome outcome = readCommandLine(c.args, table, local);
    const std::string sAt = ::testing::PrintToString(c.args);
    EXPECT_EQ(sTaken, c.sTaken) << sAt;
    EXPECT_EQ(outcome.sError, c.sError) << sAt;
    EXPECT_EQ(outcome.bHelp, c.bHelp) << sAt;
    // Six arguments pick out the first case, the only one that gives --state and --unattended.
    // Another case of that length without an error would be held to the same two checks.
    if (c.sError.empty() && c.args.size() == 6) {
      EXPECT_EQ(local.stateFolder, "/tmp/s");
      EXPECT_TRUE(local.answers.bAcknowledgeNotices);
    }
  }
}

// A port must be a whole number from 1 to 65535, so 0 and 65536 are refused, and so is a colon
// with nothing after it. Brackets are stripped from the host, and only a colon may follow the
// closing one. The port stays text, empty when none was given.
TEST(HostAndPort, TakesNamesAddressesAndPortsOnly) {
  struct Case {
    const char* pValue;
    std::optional<HostAndPort> expected;
  };
  const Case cases[] = {
      {"irc.example.net", HostAndPort{"irc.example.net", ""}},
      {"127.0.0.1:6697", HostAndPort{"127.0.0.1", "6697"}},
      {"[::1]:5222", HostAndPort{"::1", "5222"}},
      {"[::1]", HostAndPort{"::1", ""}},
      {"::1", HostAndPort{"::1", ""}},  // more than one colon: an address without a port
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:12x", std::nullopt},
      {"host:", std::nullopt},
      {":6667", std::nullopt},
      {"[::1]:", std::nullopt},
      {"[::1]x", std::nullopt},
      {"[::1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pValue);
    const auto parsed = parseHostAndPort(c.pValue);
    // Once both sides agree on having a value, the check on parsed alone is enough to allow
    // reading c.expected too.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->sHost, c.expected->sHost);
    EXPECT_EQ(parsed->sPort, c.expected->sPort);
  }
}

TEST(LocalSettings, TakesTheOptionsAboutThisMachine) {
  LocalSettings settings;
  settings.stateFolder = "/state";
  // Until --received names a folder, received files go to "received" inside the state folder; the
  // same call gives "/in" further down.
  EXPECT_EQ(settings.receivedFiles(), std::filesystem::path("/state/received"));
  std::string sError;
  EXPECT_TRUE(takeLocalFlag("--unattended", settings));
  EXPECT_TRUE(settings.answers.bAcknowledgeNotices);
  EXPECT_FALSE(takeLocalFlag("--anyone", settings));
  EXPECT_TRUE(takeLocalOption("--share", "/srv/a/../share/", settings, sError));
  // The path is normalised without dropping its last slash: "/srv/a/../share/" becomes
  // "/srv/share/".
  EXPECT_EQ(settings.answers.shareFolder, "/srv/share/");
  EXPECT_TRUE(takeLocalOption("--drive", "e=/media/e", settings, sError));
  // The drive letter is stored in upper case, so "e=" is found under 'E'.
  EXPECT_EQ(settings.driveFolders.at('E'), "/media/e");
  EXPECT_TRUE(takeLocalOption("--received", "/in", settings, sError));
  EXPECT_EQ(settings.receivedFiles(), std::filesystem::path("/in"));
  EXPECT_TRUE(sError.empty()) << sError;
  // In turn: no equals sign, a colon in its place, a digit for the letter, and no folder.
  for (const char* pBad : {"E", "E:/x", "1=/x", "E="}) {
    sError.clear();
    // True means only that the option is one of these, even when its value is bad; the fault is
    // told through sError. A caller has to look at both.
    EXPECT_TRUE(takeLocalOption("--drive", pBad, settings, sError));
    EXPECT_NE(sError.find("bad --drive"), std::string::npos) << pBad;
  }
  EXPECT_FALSE(takeLocalOption("--server", "x", settings, sError));
  EXPECT_NE(localOptionsUsage("velmora-test").find("~/.local/state/velmora-test"),
            std::string::npos);
}

// All the spaces between the word and the rest are dropped, so four give the same result as one.
// Spaces inside the rest stay: "/dcc passive now" leaves "passive now".
TEST(HostCommand, SplitsTheWordFromTheRest) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/chat bob@b.test", "/chat", "bob@b.test"},
      {"/chat    bob@b.test", "/chat", "bob@b.test"},
      {"/roster", "/roster", ""},
      {"/chat ", "/chat", ""},
      {"/dcc passive now", "/dcc", "passive now"},
  };
  for (const auto& [pLine, pWord, pRest] : cases) {
    const HostCommand command = splitHostCommand(pLine);
    EXPECT_EQ(command.sWord, pWord) << pLine;
    EXPECT_EQ(command.sRest, pRest) << pLine;
  }
}

}  // namespace
}  // namespace velmora::hosts
