// How a transfer is judged: the floor of speed over its windows, and what makes a download a
// refusal (a redirect, an error status, a size over the limit or the free space, a body cut
// short) with the reason the console gives.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/xmpp/DownloadCheck.h"
#include "hosts/xmpp/TransferFloor.h"

namespace velmora::xmpp {
namespace {

using namespace std::chrono_literals;

struct Sample {
  std::chrono::seconds at;
  std::uint64_t nDone;
};

TEST(TransferCheckTest, StallWatchCutsOnlyAWholeSlowWindow) {
  const TransferFloor floor{1024, 10s};  // at least 10 KiB in every 10 s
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
  };
  for (const Case& c : cases) {
    const auto start = StallWatch::Clock::time_point{};
    StallWatch watch(floor, start);
    int nCut = -1;
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      if (watch.stalled(c.samples[i].nDone, start + c.samples[i].at)) {
        nCut = static_cast<int>(i);
        break;
      }
    }
    EXPECT_EQ(nCut, c.nCutAt) << c.pWhat;
  }
  StallWatch unlimited(TransferFloor{0, 10s}, {});
  EXPECT_FALSE(unlimited.stalled(0, StallWatch::Clock::time_point{} + 1000s));
  EXPECT_EQ(tooSlowReason(floor), "too slow: under 1.0 KiB/s for 10 s");
}

TEST(TransferCheckTest, OnlyASuccessStatusCarriesTheFile) {
  const std::vector<std::pair<long, std::optional<std::string>>> cases = {
      {200, std::nullopt},
      {206, std::nullopt},
      {301, "redirect refused (HTTP 301)"},
      {302, "redirect refused (HTTP 302)"},
      {307, "redirect refused (HTTP 307)"},
      {304, "redirect refused (HTTP 304)"},
      {403, "HTTP 403"},
      {404, "HTTP 404"},
      {500, "HTTP 500"},
      {0, "HTTP 0"},  // no status line at all
      {199, "HTTP 199"},
  };
  for (const auto& [nStatus, expected] : cases) {
    EXPECT_EQ(refuseStatus(nStatus), expected) << nStatus;
  }
}

TEST(TransferCheckTest, SizeIsHeldAgainstTheLimitAndTheRoom) {
  const std::uint64_t nLimit = 1024 * 1024;
  EXPECT_FALSE(refuseSize(0, nLimit, true));
  EXPECT_FALSE(refuseSize(nLimit, nLimit, true));
  EXPECT_EQ(refuseSize(nLimit + 1, nLimit, true),
            "the file is larger than the limit of 1.0 MiB (--max-download-mib)");
  // Over the limit is what is said first, whatever the room.
  EXPECT_EQ(refuseSize(nLimit + 1, nLimit, false),
            "the file is larger than the limit of 1.0 MiB (--max-download-mib)");
  EXPECT_EQ(refuseSize(10, nLimit, false), "not enough free space in the received folder");
  EXPECT_EQ(cutShort(5000, 100000), "cut after 5000 of 100000 bytes");
  EXPECT_EQ(cutShort(0, 44), "cut after 0 of 44 bytes");
  EXPECT_EQ(cutShort(5000, std::nullopt), "cut after 5000 bytes");
}

}  // namespace
}  // namespace velmora::xmpp
