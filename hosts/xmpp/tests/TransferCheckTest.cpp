// What makes a download a refusal (a redirect, an error status, a size over the limit or the
// free space, a body cut short), with the reason the console gives.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/xmpp/DownloadCheck.h"

namespace velmora::xmpp {
namespace {

using namespace std::chrono_literals;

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
  hosts::TransferLimits limits;
  limits.nMaxDownload = 1024 * 1024;
  const std::uint64_t nLimit = limits.nMaxDownload;
  EXPECT_FALSE(refuseSize(0, limits, true));
  EXPECT_FALSE(refuseSize(nLimit, limits, true));
  EXPECT_EQ(refuseSize(nLimit + 1, limits, true),
            "the file is over the limit of 1.0 MiB (--max-download-mib)");
  // Over the limit is what is said first, whatever the room.
  EXPECT_EQ(refuseSize(nLimit + 1, limits, false),
            "the file is over the limit of 1.0 MiB (--max-download-mib)");
  EXPECT_EQ(refuseSize(10, limits, false), "not enough free space in the received folder");
  EXPECT_EQ(cutShort(5000, 100000), "cut after 5000 of 100000 bytes");
  EXPECT_EQ(cutShort(0, 44), "cut after 0 of 44 bytes");
  EXPECT_EQ(cutShort(5000, std::nullopt), "cut after 5000 bytes");
}

}  // namespace
}  // namespace velmora::xmpp
