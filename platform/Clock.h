// The local date and time as the platform reports it, and the one form in which the system
// shows a time to users: "hh:nn:ss" with a 24-hour hour.
#pragma once

#include "platform/Text.h"

namespace velmora::platform {

struct LocalTime {
  int nYear = 1970;
  int nMonth = 1;
  int nDay = 1;
  int nHour = 0;
  int nMinute = 0;
  int nSecond = 0;
};

/// "hh:nn:ss", each field two digits, hours 00 to 23.
Text formatTimeOfDay(const LocalTime& time);

/// Whole minutes since 1970-01-01 00:00 in the proleptic Gregorian calendar: the difference of
/// two such counts is the number of minute boundaries between two readings, also across midnight.
long long minuteNumber(const LocalTime& time);

}  // namespace velmora::platform
