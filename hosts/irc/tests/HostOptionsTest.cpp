// velmora-irc's command line carries the transfer limits to DCC, and refuses what it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/irc/HostOptions.h"

namespace velmora::irc {
namespace {

using namespace std::chrono_literals;
using hosts::testing::TempFolder;

// What main does: the file named by --config, then the command line.
ParsedOptions parseWithFile(const std::vector<std::string>& commandLine, const char* pEnvironment) {
  // The helper takes a one-argument parser, so the lambda carries the environment password along
  // and every parse of the two sources sees the same one.
  const std::function<ParsedOptions(const std::vector<std::string>&)> parse =
      [&](const std::vector<std::string>& args) { return parseOptions(args, pEnvironment); };
  return hosts::parseWithConfigFile<HostOptions>(commandLine, configKeys(), parse, nullptr);
}

// The nick stands in both sources, "alice" in the file and "bob" after --config, so it shows which
// one wins. The other values come from the file alone.
TEST(HostOptions, AConfigurationFileGivesEveryOptionAndTheCommandLineWins) {
  TempFolder temp;
  // The file ends in a newline but the expected password is plain "hunter2": the line ending must
  // not become part of the password.
  temp.write("secret", "hunter2\n");
  ::chmod((temp / "secret").c_str(), 0600);
  std::filesystem::create_directories(temp / "share");
  // Both "secret" and "share" are relative here. The test never changes its working directory and
  // expects temp / "share", so such paths are resolved against the folder of the configuration
  // file.
  temp.write("a.toml",
             "server = \"irc.example.net:7000\"\nnick = \"alice\"\ntls = true\n"
             "password-file = \"secret\"\nshare = \"share\"\nlog-level = \"notice\"\n"
             "dcc-ports = \"5000-5010\"\nmax-transfers = 2\ndrive = [\"E=/srv\"]\n");
  const ParsedOptions parsed =
      parseWithFile({"--config", (temp / "a.toml").string(), "--nick", "bob"}, nullptr);
  // This has to be an ASSERT: the next line dereferences the optional, which is empty after a
  // refused parse.
  ASSERT_TRUE(parsed.options) << parsed.sError;
  const HostOptions& options = *parsed.options;
  // One server value feeds two fields: "irc.example.net:7000" is split into the host and the port,
  // and the port stays text.
  EXPECT_EQ(options.server.sHost, "irc.example.net");
  EXPECT_EQ(options.server.sPort, "7000");
  EXPECT_TRUE(options.server.bTls);
  EXPECT_EQ(options.server.sNick, "bob");
  EXPECT_EQ(options.server.sPassword, "hunter2");
  EXPECT_EQ(options.service.serveFolder, temp / "share");
  EXPECT_EQ(options.service.logLevel, hosts::LogLevel::Notice);
  EXPECT_EQ(options.dcc.nFirstPort, 5000);
  EXPECT_EQ(options.dcc.limits.nMaxTransfers, 2u);
  // Each entry of the drive array has the form LETTER=FOLDER, so "E=/srv" becomes the map entry
  // 'E' with "/srv". at() throws if the entry is absent, which also fails the test.
  EXPECT_EQ(options.local.driveFolders.at('E'), "/srv");
}

TEST(HostOptions, ABadConfigurationSaysWhatIsWrongAndWhere) {
  TempFolder temp;
  // Three ways for a password file to be refused: "open" is readable by others, "link" is a
  // symbolic link although its target has mode 0600, and "missing" is never created.
  temp.write("open", "hunter2\n");
  ::chmod((temp / "open").c_str(), 0644);
  temp.write("own", "hunter2\n");
  ::chmod((temp / "own").c_str(), 0600);
  std::filesystem::create_symlink(temp / "own", temp / "link");
  const std::string sBase = "server = \"irc.example.net\"\nnick = \"alice\"\n";
  struct Case {
    std::string sFile;
    std::vector<std::string> extra;  // on the command line, after --config
    std::string sNamed;              // what the error must name
  };
  const std::vector<Case> cases = {
      {sBase + "colour = \"red\"\n", {}, "line 3: unknown key \"colour\""},
      {sBase + "tls = \"yes\"\n", {}, "line 3: the key \"tls\" wants true or false"},
      {sBase + "burst = 0\n", {}, "line 3: bad --burst 0"},
      {sBase + "password = \"x\"\n", {}, "line 3: the key \"password\" is not taken"},
      {sBase + "password-file = \"open\"\n", {}, "open"},
      {sBase + "password-file = \"link\"\n", {}, "link"},
      {sBase + "password-file = \"missing\"\n", {}, "missing"},
      {sBase + "log-level = \"loud\"\n", {}, "line 3: bad --log-level loud"},
      {sBase + "nick = [\n", {}, "not valid TOML"},
      {sBase, {"--password", "x"}, "--password is not taken"},
      {"server = \"irc.example.net\"\n", {}, "--nick is required"},
  };
  for (const Case& test : cases) {
    // Each case overwrites the same file, so the cases do not depend on one another or on their
    // order.
    temp.write("bad.toml", test.sFile);
    std::vector<std::string> args = {"--config", (temp / "bad.toml").string()};
    args.insert(args.end(), test.extra.begin(), test.extra.end());
    const ParsedOptions parsed = parseWithFile(args, nullptr);
    EXPECT_FALSE(parsed.options) << test.sFile;
    // Only a part of the message is compared, so its other wording can change without touching the
    // table.
    EXPECT_NE(parsed.sError.find(test.sNamed), std::string::npos)
        << test.sFile << "\n -> " << parsed.sError;
  }
}

TEST(HostOptions, TheServerPasswordComesFromAFileOrTheEnvironment) {
  TempFolder temp;
  temp.write("pw", "from-file\n");
  ::chmod((temp / "pw").c_str(), 0600);
  const std::vector<std::string> base = {"--server", "irc.example.net", "--nick", "alice"};
  // The three checks climb in priority: no source gives an empty password, the environment fills
  // it, and a password file beats the environment.
  EXPECT_EQ(parseOptions(base).options->server.sPassword, "");
  EXPECT_EQ(parseOptions(base, "from-env").options->server.sPassword, "from-env");
  std::vector<std::string> withFile = base;
  withFile.insert(withFile.end(), {"--password-file", (temp / "pw").string()});
  EXPECT_EQ(parseOptions(withFile, "from-env").options->server.sPassword, "from-file");
}

TEST(HostOptions, TheTransferLimitsReachDcc) {
  const std::vector<std::string> base = {"--server", "irc.example.net", "--nick", "alice"};
  const ParsedOptions defaults = parseOptions(base);
  ASSERT_TRUE(defaults.options) << defaults.sError;
  // The option counts MiB and the field counts bytes: 1024 << 20 is 1,073,741,824, which still
  // fits a 32-bit unsigned value. Below, 8 becomes 8,388,608.
  EXPECT_EQ(defaults.options->dcc.limits.nMaxDownload, 1024u << 20);
  EXPECT_EQ(defaults.options->dcc.timeouts().stall, 60s);
  EXPECT_EQ(defaults.options->dcc.timeouts().nMinBytesPerSecond, 1024u);

  std::vector<std::string> args = base;
  // Names and values alternate in this list and are appended one by one, as they would come from a
  // shell. The rate of 0 is accepted here, unlike the zeros tried at the end of the test.
  for (const char* p : {"--max-download-mib", "8", "--max-transfers", "2", "--min-transfer-rate",
                        "0", "--stall-seconds", "5", "--dcc-offer-timeout", "30"}) {
    args.emplace_back(p);
  }
  const ParsedOptions parsed = parseOptions(args);
  ASSERT_TRUE(parsed.options) << parsed.sError;
  const DccSettings& dcc = parsed.options->dcc;
  EXPECT_EQ(dcc.limits.nMaxDownload, 8u << 20);
  EXPECT_EQ(dcc.limits.nMaxTransfers, 2u);
  const TransferTimeouts timeouts = dcc.timeouts();
  EXPECT_EQ(timeouts.offer, 30s);
  EXPECT_EQ(timeouts.stall, 5s);
  EXPECT_EQ(timeouts.nMinBytesPerSecond, 0u);

  // For these three a zero is refused, and the message must name the option, so the same text
  // serves as argument and as expected error.
  for (const char* pBad : {"--max-download-mib", "--max-transfers", "--stall-seconds"}) {
    std::vector<std::string> bad = base;
    bad.insert(bad.end(), {pBad, "0"});
    const ParsedOptions refused = parseOptions(bad);
    EXPECT_FALSE(refused.options) << pBad;
    EXPECT_NE(refused.sError.find(pBad), std::string::npos) << refused.sError;
  }
}

TEST(HostOptions, SignInToServicesNeedsItsPiecesAndAnOwnerOnlyPassword) {
  hosts::testing::TempFolder folder;
  folder.write("password", "s3cret\n");
  // Both files hold the same password, so only their modes, set explicitly below, can explain why
  // one is taken and the other refused.
  folder.write("shared-password", "s3cret\n");
  const std::string sPassword = (folder / "password").string();
  const std::string sShared = (folder / "shared-password").string();
  ::chmod(sPassword.c_str(), 0600);
  ::chmod(sShared.c_str(), 0644);
  const std::vector<std::string> base = {"--server", "irc.example.net", "--nick", "alice"};
  struct Case {
    std::vector<std::string> extra;
    std::string sError;  // empty: taken
  };
  // The account and the password file are tried together and each alone, since half a pair must be
  // refused. In the last case the pair is complete but the file has mode 0644, and the error must
  // name its path.
  const Case kCases[] = {
      {{"--sasl-account", "alice", "--sasl-password-file", sPassword}, ""},
      {{"--tls", "--tls-cert", "client.pem"}, ""},
      {{"--tls-cert", "client.pem"}, "--tls-cert needs --tls"},
      {{"--sasl-account", "alice"}, "go together"},
      {{"--sasl-password-file", sPassword}, "go together"},
      {{"--sasl-account", "alice", "--sasl-password-file", sShared}, sShared},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(::testing::PrintToString(c.extra));
    const ParsedOptions parsed = parseOptions(args);
    // One expectation serves both kinds of case: options must be present exactly when the case
    // names no error.
    EXPECT_EQ(parsed.options.has_value(), c.sError.empty()) << parsed.sError;
    EXPECT_NE(parsed.sError.find(c.sError), std::string::npos) << parsed.sError;
  }
  // The first case is parsed again to look at the stored values, which the loop does not: the
  // password without its newline, and the mechanism that follows from an account with a password.
  const ParsedOptions parsed =
      parseOptions({"--server", "irc.example.net", "--nick", "alice", "--sasl-account", "alice",
                    "--sasl-password-file", sPassword});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->server.sSaslPassword, "s3cret");
  EXPECT_EQ(parsed.options->server.saslMechanism(), "PLAIN");
}

TEST(HostOptions, DccAddressesAreIpv4OrIpv6) {
  struct Case {
    const char* pValue;
    const char* pTaken;  // null: refused
  };
  // The upper-case IPv6 address comes back in lower case, so the parsed form is stored, not the
  // typed text. Refused are a host name, an octet of 256, which is above 255, and ff02::1, a
  // multicast address.
  const Case kCases[] = {{"203.0.113.9", "203.0.113.9"}, {"::1", "::1"},
                         {"2001:DB8::7", "2001:db8::7"}, {"irc.example.net", nullptr},
                         {"203.0.113.256", nullptr},     {"ff02::1", nullptr}};
  for (const Case& c : kCases) {
    for (const char* pOption : {"--dcc-listen", "--dcc-public"}) {
      SCOPED_TRACE(std::string(pOption) + " " + c.pValue);
      const ParsedOptions parsed =
          parseOptions({"--server", "irc.example.net", "--nick", "alice", pOption, c.pValue});
      // A mismatch ends the whole test, because the lines below read the options. Cases that are
      // rightly refused have none and are skipped next.
      ASSERT_EQ(parsed.options.has_value(), c.pTaken != nullptr) << parsed.sError;
      if (!parsed.options) continue;
      const DccSettings& dcc = parsed.options->dcc;
      EXPECT_EQ(std::string(pOption) == "--dcc-listen" ? dcc.sListenAddress : dcc.sPublicAddress,
                c.pTaken);
    }
  }
}

}  // namespace
}  // namespace velmora::irc
