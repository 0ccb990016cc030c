/*
 * Supplies the host's local time, from the system or from a stored time that moves only by
 * advance(); whether m_fixed holds a value decides which. advance() turns the stored time into a
 * count of seconds and back, so that the calendar library carries minutes, days and months.
 */
#include "hosts/chat/HostClock.h"

#include <chrono>
#include <ctime>

namespace velmora::hosts {
namespace {

using namespace std::chrono;

// The fixed clock's date: any date will do, as long as it is the same on every run.
constexpr year_month_day kFixedDate{year{2026}, month{1}, day{5}};

// The local time is counted as if it were UTC. That does no harm, because fromSeconds() reads it
// back the same way, and it keeps time zones and summer time out of the sum.
sys_seconds toSeconds(const platform::LocalTime& time) {
  const sys_days date{year{time.nYear} / month{static_cast<unsigned>(time.nMonth)} /
                      day{static_cast<unsigned>(time.nDay)}};
  return date + hours{time.nHour} + minutes{time.nMinute} + seconds{time.nSecond};
}

platform::LocalTime fromSeconds(sys_seconds instant) {
  // The whole days give the date and the rest the time of day: one second after 23:59:59 on 5
  // January is 00:00:00 on 6 January.
  const sys_days date = floor<days>(instant);
  const year_month_day ymd{date};
  const hh_mm_ss<seconds> clock{instant - date};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

// nValue is written even when it exceeds nMax, so use it only when the result is true: "75" with a
// limit of 59 stores 75 and returns false.
bool parseField(std::string_view sField, int nMax, int& nValue) {
  if (sField.size() != 2 || sField[0] < '0' || sField[0] > '9' || sField[1] < '0' ||
      sField[1] > '9') {
    return false;
  }
  nValue = (sField[0] - '0') * 10 + (sField[1] - '0');
  return nValue <= nMax;
}

}  // namespace

HostClock HostClock::fixedAt(const platform::LocalTime& start) {
  HostClock clock;
  clock.m_fixed = start;
  return clock;
}

platform::LocalTime HostClock::now() const {
  if (m_fixed) return *m_fixed;
  const std::time_t t = std::time(nullptr);
  // The host reads the clock on its one thread only, so the shared buffer of localtime is safe.
  const std::tm* local = std::localtime(&t);
  if (!local) return {};
  // The C library counts years from 1900 and months from 0, so 126 and 0 mean January 2026.
  return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
          local->tm_hour,        local->tm_min,     local->tm_sec};
}

void HostClock::advance(long long nSeconds) {
  if (m_fixed) m_fixed = fromSeconds(toSeconds(*m_fixed) + seconds{nSeconds});
}

std::optional<platform::LocalTime> parseTimeOfDay(std::string_view sText) {
  platform::LocalTime time{static_cast<int>(kFixedDate.year()),
                           static_cast<int>(static_cast<unsigned>(kFixedDate.month())),
                           static_cast<int>(static_cast<unsigned>(kFixedDate.day()))};
  // The length is tested first, which makes the fixed positions below valid. "09:05:30" is read at
  // 0, 3 and 6; "9:05:30" is refused for its length.
  if (sText.size() != 8 || sText[2] != ':' || sText[5] != ':' ||
      !parseField(sText.substr(0, 2), 23, time.nHour) ||
      !parseField(sText.substr(3, 2), 59, time.nMinute) ||
      !parseField(sText.substr(6, 2), 59, time.nSecond)) {
    return std::nullopt;
  }
  return time;
}

}  // namespace velmora::hosts
