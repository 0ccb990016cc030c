// Transfers side by side: one that cannot go on never holds up another, the limit refuses at
// once instead of queueing, and the pool's end tells a running transfer to give up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "hosts/xmpp/TransferPool.h"

namespace velmora::xmpp {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached when the pool works; it only keeps a broken pool from
// hanging the suite.
constexpr auto kGiveUp = 20s;

TEST(TransferPoolTest, AStuckTransferDoesNotHoldUpTheNext) {
  TransferPool pool(2);
  std::promise<void> secondRan;
  std::future<void> released = secondRan.get_future();
  std::promise<bool> firstSaw;
  // The first waits for the second: on one shared thread it would wait forever.
  ASSERT_TRUE(pool.tryStart(
      [&] { firstSaw.set_value(released.wait_for(kGiveUp) == std::future_status::ready); }));
  ASSERT_TRUE(pool.tryStart([&] { secondRan.set_value(); }));
  EXPECT_TRUE(firstSaw.get_future().get());
}

TEST(TransferPoolTest, BeyondTheLimitIsRefusedUntilOneEnds) {
  TransferPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.tryStart([released] { released.wait_for(kGiveUp); }));
  EXPECT_TRUE(pool.full());
  bool bRanRefused = false;
  EXPECT_FALSE(pool.tryStart([&] { bRanRefused = true; }));
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (pool.full() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::promise<void> nextRan;
  ASSERT_TRUE(pool.tryStart([&] { nextRan.set_value(); }));
  EXPECT_EQ(nextRan.get_future().wait_for(kGiveUp), std::future_status::ready);
  EXPECT_FALSE(bRanRefused);
}

// A transfer that raises is reported with its text and frees its place; the pool goes on.
TEST(TransferPoolTest, ATransferThatRaisesIsReportedAndThePoolGoesOn) {
  struct Case {
    const char* pName;
    std::function<void()> transfer;
    std::string sReported;
  };
  const Case cases[] = {
      {"runtime_error", [] { throw std::runtime_error("disk gone"); }, "disk gone"},
      {"not an exception", [] { throw 42; }, "an unknown error"},
  };
  TransferPool pool(1);
  for (const Case& c : cases) {
    std::promise<std::string> reported;
    ASSERT_TRUE(pool.tryStart(c.transfer, [&](const std::string& sWhat) {
      reported.set_value(sWhat);
      throw std::logic_error("the report fails too");  // must not end the thread either
    })) << c.pName;
    auto future = reported.get_future();
    ASSERT_EQ(future.wait_for(kGiveUp), std::future_status::ready) << c.pName;
    EXPECT_EQ(future.get(), c.sReported) << c.pName;
    const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
    while (pool.full() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::promise<void> nextRan;
    ASSERT_TRUE(pool.tryStart([&] { nextRan.set_value(); })) << c.pName;
    EXPECT_EQ(nextRan.get_future().wait_for(kGiveUp), std::future_status::ready) << c.pName;
  }
}

TEST(TransferPoolTest, EndingThePoolStopsWhatRuns) {
  std::promise<void> started;
  bool bSawStop = false;
  {
    TransferPool pool(3);
    ASSERT_TRUE(pool.tryStart([&] {
      started.set_value();
      const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
      while (!pool.stopping() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      bSawStop = pool.stopping();
    }));
    started.get_future().wait();
  }
  EXPECT_TRUE(bSawStop);
}

}  // namespace
}  // namespace velmora::xmpp
