/*
 * Formats a local time as text and counts its minutes by plain arithmetic. Neither function checks
 * its fields, so they must already be in range.
 */
#include "platform/Clock.h"

#include <chrono>

namespace velmora::platform {
namespace {

// The second % 10 keeps the result at two characters: 7 gives "07", 123 gives "23".
void appendTwoDigits(Text& sOut, int nValue) {
  sOut.push_back(static_cast<char16_t>(u'0' + (nValue / 10) % 10));
  sOut.push_back(static_cast<char16_t>(u'0' + nValue % 10));
}

}  // namespace

Text formatTimeOfDay(const LocalTime& time) {
  Text sOut;
  appendTwoDigits(sOut, time.nHour);
  sOut.push_back(u':');
  appendTwoDigits(sOut, time.nMinute);
  sOut.push_back(u':');
  appendTwoDigits(sOut, time.nSecond);
  return sOut;
}

long long minuteNumber(const LocalTime& time) {
  using namespace std::chrono;
  const sys_days date{year{time.nYear} / month{static_cast<unsigned>(time.nMonth)} /
                      day{static_cast<unsigned>(time.nDay)}};
  // Seconds are left out, so 10:00:59 and 10:01:00 count one minute apart.
  return (date.time_since_epoch() + hours{time.nHour} + minutes{time.nMinute}).count();
}

}  // namespace velmora::platform
