// The slowest a transfer may go: a transfer that moves fewer bytes than the floor allows over
// a whole window (by default under 1 KiB/s over 60 s) has stalled, or is being dribbled on
// purpose to hold a thread, and is cut.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::xmpp {

struct TransferFloor {
  std::uint64_t nBytesPerSecond = 1024;  // 0: no floor
  std::chrono::seconds window{60};
};

/// Watches one transfer against the floor, a window at a time from its start.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(const TransferFloor& floor, Clock::time_point start);

  /// Whether the transfer, nDone bytes in at now, moved less than the floor over the window
  /// that has just ended. Once true it stays true.
  bool stalled(std::uint64_t nDone, Clock::time_point now);

 private:
  TransferFloor m_floor;
  Clock::time_point m_windowStart;
  std::uint64_t m_nWindowStartBytes = 0;
  bool m_bStalled = false;
};

/// "too slow: under 1 KiB/s for 60 s", the reason a cut transfer is reported with.
std::string tooSlowReason(const TransferFloor& floor);

}  // namespace velmora::xmpp
