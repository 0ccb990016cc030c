// velmora-irc's command line carries the transfer limits to DCC, and refuses what it cannot use.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora::irc
