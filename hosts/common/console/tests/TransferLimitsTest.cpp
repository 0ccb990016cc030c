// The transfer limits: the options that set them, and the pace watch that cuts a transfer
// moving less than the floor over the window (or nothing at all), and only then.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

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

TEST(RateWatch, JudgesSamplesAsTheyComeOverASlidingWindow) {
  // At least 10 KiB in every 10 s; the watch starts with a sample of nothing at 0 s.
  struct Sample {
    std::chrono::milliseconds at;
    std::uint64_t nDone;
  };
  struct Case {
    const char* pWhat;
    std::vector<Sample> samples;
    int nCutAt;  // index of the sample that is cut, -1: never
  };
  const std::vector<Case> cases = {
      {"a steady 2 KiB/s", {{5s, 10240}, {10s, 20480}, {20s, 40960}, {30s, 61440}}, -1},
      {"nothing ever arrives", {{1s, 0}, {9s, 0}, {10s, 0}}, 2},
      {"a few bytes a second", {{4s, 12}, {8s, 24}, {11s, 33}}, 2},
      {"fast, then a dribble", {{10s, 50000}, {15s, 50003}, {20s, 50006}}, 2},
      {"slow within a window, then a burst", {{5s, 10}, {9s, 11}, {10s, 20000}, {19s, 20010}}, -1},
      {"just under the floor", {{10s, 10239}}, 0},
      {"just at the floor", {{10s, 10240}, {20s, 20480}}, -1},
      {"a count that goes back is no progress", {{10s, 20480}, {20s, 100}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhat);
    const RateWatch::Clock::time_point t0{};
    RateWatch watch(1024, 10s);
    ASSERT_FALSE(watch.tooSlow(t0, 0));
    int nCut = -1;
    for (std::size_t i = 0; i < c.samples.size() && nCut < 0; ++i) {
      if (watch.tooSlow(t0 + c.samples[i].at, c.samples[i].nDone)) nCut = static_cast<int>(i);
    }
    EXPECT_EQ(nCut, c.nCutAt) << watch.reason();
  }
}

TEST(RateWatch, AskedManyTimesASecondStillCutsWhenTheWindowFallsBelow) {
  // A download reports its progress a hundred times a second: 2 KiB/s for 25 s, then nothing.
  // The last 10 s fall under 10 KiB once fewer than five of them moved anything: past 30 s.
  const RateWatch::Clock::time_point t0{};
  RateWatch watch(1024, 10s);
  std::optional<std::chrono::milliseconds> cutAt;
  for (std::chrono::milliseconds at{0}; at <= 60s && !cutAt; at += 10ms) {
    const std::uint64_t nDone =
        static_cast<std::uint64_t>(std::min(at, 25000ms).count()) * 2048 / 1000;
    if (watch.tooSlow(t0 + at, nDone)) cutAt = at;
  }
  ASSERT_TRUE(cutAt) << "never cut";
  EXPECT_GE(*cutAt, 30s);
  EXPECT_LE(*cutAt, 31s);
  EXPECT_EQ(watch.reason().rfind("slower than 1.0 KiB/s over 10 s (", 0), 0u) << watch.reason();
}

}  // namespace
}  // namespace velmora::hosts
