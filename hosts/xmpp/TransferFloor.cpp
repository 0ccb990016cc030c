/*
 * Judges a transfer by the bytes moved since the current window began; a pass opens the next
 * window at the present count, and a failure is final.
 */
#include "hosts/xmpp/TransferFloor.h"

#include "hosts/common/console/ProgressBar.h"

namespace velmora::xmpp {

StallWatch::StallWatch(const TransferFloor& floor, Clock::time_point start)
    : m_floor(floor), m_windowStart(start) {}

bool StallWatch::stalled(std::uint64_t nDone, Clock::time_point now) {
  if (m_bStalled || m_floor.nBytesPerSecond == 0) return m_bStalled;
  if (now - m_windowStart < m_floor.window) return false;
  // A count below the window's start gives 0 instead of wrapping to a huge number.
  const std::uint64_t nMoved = nDone >= m_nWindowStartBytes ? nDone - m_nWindowStartBytes : 0;
  const auto nSeconds = static_cast<std::uint64_t>(m_floor.window.count());
  // By default 1024 * 60 = 61440 bytes are needed: 61439 stalls, 61440 passes.
  if (nMoved < m_floor.nBytesPerSecond * nSeconds) {
    m_bStalled = true;
    return true;
  }
  m_windowStart = now;
  m_nWindowStartBytes = nDone;
  return false;
}

std::string tooSlowReason(const TransferFloor& floor) {
  return "too slow: under " + hosts::formatSize(floor.nBytesPerSecond) + "/s for " +
         std::to_string(floor.window.count()) + " s";
}

}  // namespace velmora::xmpp
