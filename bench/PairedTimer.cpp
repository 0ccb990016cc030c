/*
 * Runs pieces of work under a steady clock and reduces their times to medians. The paired timer
 * alternates baseline and operation in one loop, lets the two running totals decide when the
 * baseline is due, and divides each operation's time by the latest baseline's.
 */
#include "bench/PairedTimer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace velmora::bench {
namespace {

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The last few thousand times of one kind; their median resists the odd slow run, and the
// window keeps a fast operation's samples from showing up in the peak memory.
class Samples {
 public:
  void add(double t) {
    if (m_times.size() < kWindow) {
      m_times.push_back(t);
    } else {
      // Once the window is full, the oldest time is overwritten: the 2049th goes to slot 0.
      m_times[m_nNext++ % kWindow] = t;
    }
  }
  double median() const {
    std::vector<double> times = m_times;
    if (times.empty()) return 0;
    // For an even count this picks the upper of the two middle values: 1, 2, 3, 4 gives 3.
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
  }

 private:
  static constexpr std::size_t kWindow = 2048;
  std::vector<double> m_times;
  std::size_t m_nNext = 0;
};

}  // namespace

PairedTimes timePaired(const std::function<void()>& baseline,
                       const std::function<void()>& operation, double minSeconds) {
  constexpr std::size_t kFewestRuns = 5;
  Samples baseTimes;
  Samples opTimes;
  Samples ratios;
  double baseTotal = 0;
  double opTotal = 0;
  double lastBase = 0;
  std::size_t nBaselines = 0;
  std::size_t nOperations = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (nOperations < kFewestRuns || nBaselines < kFewestRuns || elapsed() < minSeconds) {
    // With a 10 ms baseline and a 1 ms operation, the first five rounds run both (50 ms against 5
    // ms); the baseline then waits until 50 operations have caught up.
    if (nBaselines < kFewestRuns || baseTotal <= opTotal) {
      lastBase = secondsOf(baseline);
      baseTimes.add(lastBase);
      baseTotal += lastBase;
      ++nBaselines;
    }
    const double t = secondsOf(operation);
    opTimes.add(t);
    // A baseline too short for the clock to measure counts as ratio 0, which avoids a division by
    // zero.
    ratios.add(lastBase > 0 ? t / lastBase : 0);
    opTotal += t;
    ++nOperations;
  }
  return {opTimes.median(), baseTimes.median(), ratios.median(), nOperations};
}

double medianSeconds(const std::function<void()>& work, std::size_t nRuns) {
  Samples times;
  for (std::size_t i = 0; i < nRuns; ++i) times.add(secondsOf(work));
  return times.median();
}

}  // namespace velmora::bench
