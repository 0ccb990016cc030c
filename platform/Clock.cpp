#include "platform/Clock.h"

namespace velmora::platform {
namespace {

void appendTwoDigits(Text& sOut, int nValue) {
  sOut.push_back(static_cast<char16_t>(u'0' + (nValue / 10) % 10));
  sOut.push_back(static_cast<char16_t>(u'0' + nValue % 10));
}

// Days from 0001-01-01 to the given date (Howard Hinnant's days_from_civil, shifted).
long long dayNumber(int nYear, int nMonth, int nDay) {
  const long long y = nYear - (nMonth <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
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
  return dayNumber(time.nYear, time.nMonth, time.nDay) * 24 * 60 + time.nHour * 60LL + time.nMinute;
}

}  // namespace velmora::platform
