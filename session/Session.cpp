/*
 * Keeps the state of one session; closing leaves the start time in place, so the length can still
 * be asked for.
 */
#include "session/Session.h"

namespace velmora::session {

void Session::open(const Text& sContact, const platform::LocalTime& start) {
  sSessionContact = sContact;
  bSessionOpen = true;
  dSessionStart = start;
}

void Session::close() {
  bSessionOpen = false;
  sSessionContact.clear();
}

long long Session::lengthInMinutes(const platform::LocalTime& end) const {
  // From 10:00:59 to 10:01:00 counts as 1.
  return platform::minuteNumber(end) - platform::minuteNumber(dSessionStart);
}

}  // namespace velmora::session
