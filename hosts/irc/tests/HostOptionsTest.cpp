// velmora-irc's command line carries the transfer limits to DCC, and refuses what it cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "hosts/common/console/tests/TempFolder.h"
#include "hosts/irc/HostOptions.h"

namespace velmora::irc {
namespace {

using namespace std::chrono_literals;

TEST(HostOptions, TheTransferLimitsReachDcc) {
  const std::vector<std::string> base = {"--server", "irc.example.net", "--nick", "alice"};
  const ParsedOptions defaults = parseOptions(base);
  ASSERT_TRUE(defaults.options) << defaults.sError;
  EXPECT_EQ(defaults.options->dcc.limits.nMaxDownload, 1024u << 20);
  EXPECT_EQ(defaults.options->dcc.timeouts().stall, 60s);
  EXPECT_EQ(defaults.options->dcc.timeouts().nMinBytesPerSecond, 1024u);

  std::vector<std::string> args = base;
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
    EXPECT_EQ(parsed.options.has_value(), c.sError.empty()) << parsed.sError;
    EXPECT_NE(parsed.sError.find(c.sError), std::string::npos) << parsed.sError;
  }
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
  const Case kCases[] = {{"203.0.113.9", "203.0.113.9"}, {"::1", "::1"},
                         {"2001:DB8::7", "2001:db8::7"}, {"irc.example.net", nullptr},
                         {"203.0.113.256", nullptr},     {"ff02::1", nullptr}};
  for (const Case& c : kCases) {
    for (const char* pOption : {"--dcc-listen", "--dcc-public"}) {
      SCOPED_TRACE(std::string(pOption) + " " + c.pValue);
      const ParsedOptions parsed =
          parseOptions({"--server", "irc.example.net", "--nick", "alice", pOption, c.pValue});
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
