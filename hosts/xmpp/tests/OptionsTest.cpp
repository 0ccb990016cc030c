// velmora-xmpp's command line and its password, which never comes from the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/xmpp/HostOptions.h"

namespace velmora::xmpp {
namespace {

using hosts::testing::TempFolder;

// Checks how command-line arguments, a password file and a password handed in by the caller become
// host options or a refusal. Each test first writes a password file into a TempFolder and sets it
// to mode 0600, since readPasswordFile throws when group or others have access. parseOptions
// reports through its result: options is empty on a refusal and sError then says why. The later
// tests append the arguments under test to a small valid command line, so that a refusal can only
// come from what was added.
TEST(OptionsTest, PasswordFileMustBeTheUsersAlone) {
  TempFolder temp;
  temp.write("pw", "s3cret\nsecond line\n");
  const std::string sFile = (temp / "pw").string();
  ::chmod(sFile.c_str(), 0600);
  EXPECT_EQ(readPasswordFile(sFile), "s3cret");
  // 0640 and 0660 open the file to the group and 0604 to others, so a check that looks at only one
  // of the two classes fails here.
  for (const mode_t mode : {0640, 0604, 0660}) {
    ::chmod(sFile.c_str(), mode);
    // std::oct prints a failing mode as 640 rather than as the decimal 416.
    EXPECT_THROW(readPasswordFile(sFile), std::runtime_error) << std::oct << mode;
  }
  ::chmod(sFile.c_str(), 0600);
  // The mode is back at 0600 and the target was readable before, so the link itself is the only
  // ground left for refusing.
  std::filesystem::create_symlink(sFile, temp / "link");
  EXPECT_THROW(readPasswordFile(temp / "link"), std::runtime_error);
  EXPECT_THROW(readPasswordFile(temp / "missing"), std::runtime_error);
  // A lone line end makes the first line empty, which has to throw instead of giving an empty
  // password.
  temp.write("empty", "\n");
  ::chmod((temp / "empty").c_str(), 0600);
  EXPECT_THROW(readPasswordFile(temp / "empty"), std::runtime_error);
}

TEST(OptionsTest, CommandLine) {
  TempFolder temp;
  temp.write("pw", "from-file");
  ::chmod((temp / "pw").c_str(), 0600);
  const std::string sFile = (temp / "pw").string();

  // Both password sources are given here, so the check below shows that the file wins over the
  // second argument.
  const auto parsed = parseOptions(
      {"--jid", "me@a.test", "--password-file", sFile, "--server", "127.0.0.1:5299", "--anyone",
       "--state", temp.path().string(), "--chat", "bob@b.test/phone", "--max-download-mib", "8"},
      "from-environment");
  ASSERT_TRUE(parsed.options) << parsed.sError;
  const HostOptions& options = *parsed.options;
  EXPECT_EQ(options.server.sPassword, "from-file");
  EXPECT_EQ(options.server.sHost, "127.0.0.1");
  EXPECT_EQ(options.server.nPort, 5299);
  EXPECT_TRUE(options.bAnyone);
  // The resource "/phone" is cut off, which leaves the bare address as the chat partner.
  EXPECT_EQ(options.sChat, "bob@b.test");
  EXPECT_EQ(options.local.receivedFiles(), temp.path() / "received");
  // The option counts in MiB and the limit in bytes: 8 becomes 8388608.
  EXPECT_EQ(options.http.limits.nMaxDownload, 8u * 1024 * 1024);
  // This and the next two values were not set above, so they pin the defaults: 4 transfers, 1024
  // bytes per second, 60 seconds.
  EXPECT_EQ(options.local.transfers.nMaxTransfers, 4u);
  EXPECT_EQ(options.http.limits.nMinBytesPerSecond, 1024u);
  EXPECT_EQ(options.http.limits.window, std::chrono::seconds(60));

  const auto fromEnvironment = parseOptions({"--jid", "me@a.test"}, "from-environment");
  ASSERT_TRUE(fromEnvironment.options) << fromEnvironment.sError;
  EXPECT_EQ(fromEnvironment.options->server.sPassword, "from-environment");
  EXPECT_TRUE(fromEnvironment.options->server.sHost.empty());

  // Each list has one defect. The null password passed below matters for the first one, which
  // would otherwise be accepted as in the case above.
  const std::vector<std::vector<std::string>> refused = {
      {"--jid", "me@a.test"},                     // no password at all
      {"--jid", "me@a.test", "--password", "x"},  // never on the command line
      {"--jid", "a.test", "--password-file", sFile},
      {"--jid", "me@a.test/res", "--password-file", sFile},
      {"--password-file", sFile},
      {"--jid", "me@a.test", "--password-file", sFile, "--server", "h:0"},
      {"--jid", "me@a.test", "--password-file", sFile, "--bogus"},
  };
  for (const auto& args : refused) {
    EXPECT_FALSE(parseOptions(args, nullptr).options) << args.back();
  }
  // Help is recognised even though the address and the password are both absent.
  EXPECT_TRUE(parseOptions({"--help"}, nullptr).bHelp);
}

TEST(OptionsTest, TransferLimits) {
  TempFolder temp;
  temp.write("pw", "from-file");
  ::chmod((temp / "pw").c_str(), 0600);
  const std::vector<std::string> base = {"--jid", "me@a.test", "--password-file",
                                         (temp / "pw").string()};
  const auto with = [&](std::vector<std::string> extra) {
    // Copying base on each call keeps the extra arguments of one case out of the next.
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return parseOptions(args, nullptr);
  };
  const auto parsed =
      with({"--max-transfers", "2", "--min-transfer-rate", "16", "--stall-seconds", "5"});
  ASSERT_TRUE(parsed.options) << parsed.sError;
  EXPECT_EQ(parsed.options->local.transfers.nMaxTransfers, 2u);
  // The rate is given in KiB per second and kept in bytes: 16 becomes 16384.
  EXPECT_EQ(parsed.options->http.limits.nMinBytesPerSecond, 16u * 1024);
  EXPECT_EQ(parsed.options->http.limits.window, std::chrono::seconds(5));
  // Zero is a valid rate and stays zero, whereas --max-transfers and --stall-seconds refuse it
  // below.
  const auto noFloor = with({"--min-transfer-rate", "0"});
  ASSERT_TRUE(noFloor.options) << noFloor.sError;
  EXPECT_EQ(noFloor.options->http.limits.nMinBytesPerSecond, 0u);

  // Covers values outside the range on both sides (86401 is one second more than a day), text that
  // is no whole number, and an option with its value left out.
  const std::vector<std::vector<std::string>> refused = {
      {"--max-transfers", "0"},       {"--max-transfers", "65"},
      {"--max-transfers", "-1"},      {"--min-transfer-rate", "x"},
      {"--min-transfer-rate", "1.5"}, {"--stall-seconds", "0"},
      {"--stall-seconds", "86401"},   {"--stall-seconds"},
  };
  for (const auto& extra : refused) {
    const auto result = with(extra);
    EXPECT_FALSE(result.options) << extra.front() << " " << extra.back();
    // The message has to name the option at fault, which is the first element of every list here.
    EXPECT_NE(result.sError.find(extra.front()), std::string::npos) << result.sError;
  }
}

TEST(OptionsTest, JingleModeAndAddresses) {
  TempFolder temp;
  temp.write("pw", "from-file");
  ::chmod((temp / "pw").c_str(), 0600);
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--jid", "me@a.test", "--password-file",
                                     (temp / "pw").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return parseOptions(args, nullptr);
  };
  const auto defaults = with({});
  ASSERT_TRUE(defaults.options) << defaults.sError;
  EXPECT_EQ(defaults.options->jingle.mode, jingle::JingleMode::Fallback);
  EXPECT_FALSE(defaults.options->jingle.directAddresses);  // this machine's own
  const auto chosen = with(
      {"--jingle", "always", "--jingle-address", "192.0.2.1", "--jingle-address", "2001:db8::1"});
  ASSERT_TRUE(chosen.options) << chosen.sError;
  EXPECT_EQ(chosen.options->jingle.mode, jingle::JingleMode::Always);
  // A repeated --jingle-address adds to the list in the order given, and IPv4 and IPv6 may be
  // mixed.
  EXPECT_EQ(chosen.options->jingle.directAddresses,
            (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
  const auto none = with({"--jingle", "never", "--jingle-address", "none"});
  ASSERT_TRUE(none.options) << none.sError;
  EXPECT_EQ(none.options->jingle.mode, jingle::JingleMode::Never);
  // "none" gives a list that is present but empty. The default is an absent list, so code that
  // reads this option must keep the two apart.
  EXPECT_EQ(none.options->jingle.directAddresses, std::vector<std::string>{});

  // The vector type is spelled out because a range-for cannot deduce an element type from nested
  // braces. A host name is refused as well as a malformed number, 300 being too large for an IPv4
  // part.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--jingle", "sometimes"},
        std::vector<std::string>{"--jingle-address", "example.org"},
        std::vector<std::string>{"--jingle-address", "192.0.2.300"}}) {
    const auto result = with(extra);
    EXPECT_FALSE(result.options) << extra.back();
    EXPECT_NE(result.sError.find(extra.front()), std::string::npos) << result.sError;
  }
}

}  // namespace
}  // namespace velmora::xmpp
