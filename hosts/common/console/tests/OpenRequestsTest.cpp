// The files a host waits for: one per request, within ten minutes, from the contact asked.
#include <gtest/gtest.h>

#include "hosts/common/console/OpenRequests.h"

namespace velmora::hosts {
namespace {

using namespace std::chrono_literals;

// Times are passed in, so ten minutes go by without waiting. Each expect allows one file, and a
// contact who was not asked uses up nothing.
TEST(OpenRequests, OneFilePerRequestWithinTenMinutesFromTheContactAsked) {
  OpenRequests requests;
  const auto t0 = OpenRequests::Clock::now();
  EXPECT_FALSE(requests.take("bob@b.test", t0));
  requests.expect("bob@b.test", t0);
  requests.expect("bob@b.test", t0 + 5min);
  EXPECT_FALSE(requests.take("eve@e.test", t0 + 1min));
  EXPECT_TRUE(requests.take("bob@b.test", t0 + 1min));
  // The take at one minute used the older request, made at t0. The one left, from t0 + 5min, is
  // nine minutes old here and still good; the older would have been fourteen.
  EXPECT_TRUE(requests.take("bob@b.test", t0 + 14min));
  EXPECT_FALSE(requests.take("bob@b.test", t0 + 14min));

  requests.expect("bob@b.test", t0);
  EXPECT_FALSE(requests.take("bob@b.test", t0 + 11min)) << "expired";
}

TEST(OpenRequests, RequestsFollowARenamedContact) {
  OpenRequests requests(1min);
  const auto t0 = OpenRequests::Clock::now();
  requests.expect("bob", t0);
  requests.expect("robert", t0);
  // The requests are added to those robert already has, so two files are taken and a third is not.
  requests.rename("bob", "robert");
  requests.rename("nobody", "robert");
  EXPECT_FALSE(requests.take("bob", t0));
  EXPECT_TRUE(requests.take("robert", t0));
  EXPECT_TRUE(requests.take("robert", t0));
  EXPECT_FALSE(requests.take("robert", t0));
  requests.expect("same", t0);
  // Renaming to the same name must not lose the request.
  requests.rename("same", "same");
  EXPECT_TRUE(requests.take("same", t0 + 30s));
}

}  // namespace
}  // namespace velmora::hosts
