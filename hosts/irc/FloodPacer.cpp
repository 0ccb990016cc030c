/*
 * Keeps a schedule time, m_due, that each spent line moves one interval on; a line may go while
 * that time is at most m_allowance ahead.
 */
#include "hosts/irc/FloodPacer.h"

#include <algorithm>

namespace velmora::irc {

FloodPacer::FloodPacer(std::size_t nBurst, Clock::duration interval)
    : m_interval(interval),
      m_allowance(interval * static_cast<long>(std::max<std::size_t>(nBurst, 1) - 1)) {}

FloodPacer::Clock::time_point FloodPacer::nextSlot(Clock::time_point now) const {
  // Subtracting from min() would overflow.
  if (m_due == Clock::time_point::min()) return now;
  // With burst 5 and 500 ms, five lines at once put m_due 2500 ms ahead, so the sixth waits 500
  // ms.
  return std::max(now, m_due - m_allowance);
}

void FloodPacer::spend(Clock::time_point now) {
  const Clock::time_point start = m_due == Clock::time_point::min() ? now : std::max(now, m_due);
  m_due = start + m_interval;
}

}  // namespace velmora::irc
