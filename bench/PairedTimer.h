// Times an operation and its baseline in turn, iteration by iteration, in the same process, and
// gives both medians and the median ratio of each operation to the baseline timed next to it:
// a stretch where the machine is busy slows both sides of a pair and leaves their ratio alone.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::bench {

struct PairedTimes {
  double operationSeconds = 0;  // median
  double baselineSeconds = 0;   // median
  double ratio = 0;             // median of each operation over the latest baseline
  std::size_t nOperations = 0;
};

/// Runs baseline and operation in turn until both have run at least a few times and minSeconds
/// have passed. Where the baseline is the slower of the two (a scan against a binary search),
/// it runs only as often as keeps its total time at the operation's; each operation is then
/// paired with the latest baseline.
PairedTimes timePaired(const std::function<void()>& baseline,
                       const std::function<void()>& operation, double minSeconds);

/// The median of a few runs of work, in seconds.
double medianSeconds(const std::function<void()>& work, std::size_t nRuns);

}  // namespace velmora::bench
