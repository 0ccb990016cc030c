// The transfer limits: the options that set them, and the pace watch that cuts a transfer
// moving less than the floor over the window (or nothing at all), and only then.
#include <gtest/gtest.h>

#include "hosts/common/console/TransferLimits.h"

namespace velmora::hosts {
namespace {

using namespace std::chrono_literals;

TEST(TransferOptions, TakeTheirValuesWithinBounds) {
  struct Case {
    std::string sArg;
    std::string sValue;
    bool bTaken;
    bool bError;
  };
  const Case kCases[] = {
      {"--max-download-mib", "8", true, false},      {"--max-download-mib", "0", true, true},
      {"--max-download-mib", "1048577", true, true}, {"--max-transfers", "2", true, false},
      {"--max-transfers", "0", true, true},          {"--max-transfers", "65", true, true},
      {"--min-transfer-rate", "0", true, false},     {"--min-transfer-rate", "-1", true, true},
      {"--stall-seconds", "3", true, false},         {"--stall-seconds", "3s", true, true},
      {"--stall-seconds", "0", true, true},          {"--max-uploads", "3", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sArg + " " + c.sValue);
    TransferLimits limits;
    std::string sError;
    EXPECT_EQ(takeTransferOption(c.sArg, c.sValue, limits, sError), c.bTaken);
    EXPECT_EQ(!sError.empty(), c.bError) << sError;
    if (c.bError) {
      EXPECT_EQ(limits.nMaxDownload, TransferLimits{}.nMaxDownload)
          << "a bad value changes nothing";
      EXPECT_EQ(limits.window, TransferLimits{}.window);
    }
  }
  TransferLimits limits;
  std::string sError;
  takeTransferOption("--max-download-mib", "8", limits, sError);
  takeTransferOption("--max-transfers", "2", limits, sError);
  takeTransferOption("--min-transfer-rate", "5", limits, sError);
  takeTransferOption("--stall-seconds", "3", limits, sError);
  EXPECT_EQ(limits.nMaxDownload, 8u << 20);
  EXPECT_EQ(limits.nMaxTransfers, 2u);
  EXPECT_EQ(limits.nMinBytesPerSecond, 5u * 1024);
  EXPECT_EQ(limits.window, 3s);
  EXPECT_EQ(TransferLimits{}.nMaxDownload, 1024u << 20) << "the default of every host";
}

TEST(RateWatch, CutsOnlyAWholeWindowBelowTheFloor) {
  struct Case {
    const char* pName;
    std::uint64_t nFloor;               // bytes a second
    std::vector<std::uint64_t> counts;  // the count at each second from 0
    int nCutAt;                         // the second it is cut at, -1: never
  };
  const Case kCases[] = {
      {"steady above the floor", 1024, {0, 2000, 4000, 6000, 8000, 10000}, -1},
      {"dribbling", 1024, {0, 100, 200, 300, 400, 500}, 3},
      {"a burst then nothing", 1024, {0, 50000, 50000, 50000, 50000}, 4},
      {"slow at first, catching up in the window", 1024, {0, 0, 0, 3100, 3100, 6200}, -1},
      {"no floor, moving a byte now and then", 0, {0, 1, 1, 2, 2, 3, 3}, -1},
      {"no floor, standing still", 0, {0, 5, 5, 5, 5}, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pName);
    RateWatch watch(c.nFloor, 3s);
    const RateWatch::Clock::time_point t0{};
    int nCut = -1;
    for (std::size_t i = 0; i < c.counts.size() && nCut < 0; ++i) {
      if (watch.tooSlow(t0 + std::chrono::seconds(i), c.counts[i])) nCut = static_cast<int>(i);
    }
    EXPECT_EQ(nCut, c.nCutAt) << watch.reason();
  }
  RateWatch dribble(1024, 3s);
  for (int i = 0; i <= 3; ++i) dribble.tooSlow(RateWatch::Clock::time_point{} + i * 1s, i * 100u);
  EXPECT_EQ(dribble.reason(), "slower than 1.0 KiB/s over 3 s (300 B moved)");
}

}  // namespace
}  // namespace velmora::hosts
