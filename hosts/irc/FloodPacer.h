// Pacing of the lines the host sends, so that a server's flood control never throttles or
// disconnects it: a burst of a few lines goes out at once, then one line per interval. Servers
// answer a client that sends faster by holding its lines back (so that its answers to PING
// arrive late and it is dropped for a ping timeout) or by closing it for an excess flood.
#pragma once

#include <chrono>
#include <cstddef>

namespace velmora::irc {

class FloodPacer {
 public:
  using Clock = std::chrono::steady_clock;

  FloodPacer(std::size_t nBurst, Clock::duration interval);

  /// The earliest time, not before now, at which the next line may go.
  Clock::time_point nextSlot(Clock::time_point now) const;
  /// Counts a line sent at now.
  void spend(Clock::time_point now);
  /// A new connection starts with the whole burst.
  void reset() { m_due = Clock::time_point::min(); }

 private:
  Clock::duration m_interval;
  Clock::duration m_allowance;  // how far ahead of now the schedule may run: (burst - 1) lines
  Clock::time_point m_due = Clock::time_point::min();  // when the schedule is back to now
};

}  // namespace velmora::irc
