/*
 * Sorts a notify message by the session's state: while none is open only a begin request counts,
 * and once one is open the sender is compared with its contact before the code is read. Begin, end
 * and status are answered here as text. The browsing codes come back as a Notified value with
 * sTextToSend untouched.
 */
#include "session/SessionHandler.h"

#include "session/NotifyMessage.h"

namespace velmora::session {
namespace {

using Clock = std::function<platform::LocalTime()>;

Notified openSession(Session& session, const Clock& now, const Text& sNotifyCode,
                     const Text& sContactName, Text& sTextToSend) {
  if (sNotifyCode != code::kBegin) return Notified::NotHandled;
  // Read once, so the time announced and the start stored are the same.
  const platform::LocalTime start = now();
  sTextToSend = u"Session begun at " + platform::formatTimeOfDay(start);
  session.open(sContactName, start);
  return Notified::Answered;
}

Text endSession(Session& session, const Clock& now) {
  const platform::LocalTime end = now();
  // Must come before the start is reset below, or the minutes would count from a default time.
  const long long nMinutes = session.lengthInMinutes(end);
  session.close();
  session.dSessionStart = {};
  Text sAnswer = u"Session ended at " + platform::formatTimeOfDay(end);
  sAnswer += kCrLf;
  sAnswer += u"Session lasted for " + decimal(nMinutes) + u" minutes";
  return sAnswer;
}

}  // namespace

Notified receiveNotify(Session& session, bool bServerOn, const Clock& now, const Text& sNotifyCode,
                       const Text& sContactName, Text& sTextToSend) {
  if (!bServerOn) return Notified::NotHandled;
  if (!session.bSessionOpen) {
    return openSession(session, now, sNotifyCode, sContactName, sTextToSend);
  }
  // Another contact gets this answer even to a begin; the owner's second begin ends in NotHandled.
  if (sContactName != session.sSessionContact) {
    sTextToSend = u"Sorry, server currently in use";
    return Notified::Answered;
  }
  if (sNotifyCode == code::kGet) return Notified::GetFile;
  if (sNotifyCode == code::kCd) return Notified::ChangeDir;
  if (sNotifyCode == code::kDir) return Notified::DirList;
  if (sNotifyCode == code::kEnd) {
    sTextToSend = endSession(session, now);
  } else if (sNotifyCode == code::kStatus) {
    sTextToSend = u"Server is enabled";
  } else {
    return Notified::NotHandled;
  }
  return Notified::Answered;
}

}  // namespace velmora::session
