// The host's clock: the system's local time, or a fixed clock that moves only when the host
// says so. Scripted sessions use the fixed one, so that the times in their transcripts and in
// the plug-in's answers (session start, session length) are the same on every run.
#pragma once

#include <optional>
#include <string_view>

#include "platform/Clock.h"

namespace velmora::hosts {

class HostClock {
 public:
  /// The system's local time.
  HostClock() = default;
  /// A clock that stands at the given time until advanced.
  static HostClock fixedAt(const platform::LocalTime& start);

  bool isFixed() const { return m_fixed.has_value(); }
  platform::LocalTime now() const;
  /// Moves a fixed clock on by whole seconds, across midnight into the next day; the system
  /// clock is not moved.
  void advance(long long nSeconds);

 private:
  std::optional<platform::LocalTime> m_fixed;
};

/// "hh:mm:ss" (24-hour) as a time on a fixed date; nothing for any other text.
std::optional<platform::LocalTime> parseTimeOfDay(std::string_view sText);

}  // namespace velmora::hosts
