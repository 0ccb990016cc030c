// The one-contact session of the serving side: who owns it and when it began. Opening sets the
// owner and the start together; closing clears the owner, so the two never disagree.
#pragma once

#include "platform/Clock.h"
#include "platform/Text.h"

namespace velmora::session {

struct Session {
  bool bSessionOpen = false;
  Text sSessionContact;
  /// When the open session began, to the second. The date is kept too, so that the length of a
  /// session over midnight counts forward; only the time of day is ever shown.
  platform::LocalTime dSessionStart{};

  void open(const Text& sContact, const platform::LocalTime& start);
  void close();
  /// Minute boundaries between the start and end.
  long long lengthInMinutes(const platform::LocalTime& end) const;
};

}  // namespace velmora::session
