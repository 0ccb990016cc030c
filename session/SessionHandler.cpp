#include "session/SessionHandler.h"

#include "session/NotifyMessage.h"

namespace velmora::session {
namespace {

bool openSession(Session& session, BrowsingRequests& browsing, const Text& sNotifyCode,
                 const Text& sContactName, Text& sTextToSend) {
  if (sNotifyCode != code::kBegin) return false;
  const platform::LocalTime now = browsing.now();
  sTextToSend = u"Session begun at " + platform::formatTimeOfDay(now);
  session.open(sContactName, now);
  return true;
}

Text endSession(Session& session, BrowsingRequests& browsing) {
  const platform::LocalTime now = browsing.now();
  const long long nMinutes = session.lengthInMinutes(now);
  session.close();
  session.dSessionStart = {};
  Text sAnswer = u"Session ended at " + platform::formatTimeOfDay(now);
  sAnswer += kCrLf;
  sAnswer += u"Session lasted for " + decimal(nMinutes) + u" minutes";
  return sAnswer;
}

}  // namespace

bool receiveNotify(Session& session, bool bServerOn, BrowsingRequests& browsing,
                   const Text& sNotifyCode, const Text& sText, const Text& sContactName,
                   Text& sTextToSend) {
  if (!bServerOn) return false;
  if (!session.bSessionOpen) {
    return openSession(session, browsing, sNotifyCode, sContactName, sTextToSend);
  }
  if (sContactName != session.sSessionContact) {
    sTextToSend = u"Sorry, server currently in use";
    return true;
  }

  // Each browsing operation works on its own copy: it may overwrite its argument.
  Text sRequest = sText;
  if (sNotifyCode == code::kGet) {
    sTextToSend = browsing.getFile(sRequest);
  } else if (sNotifyCode == code::kCd) {
    sTextToSend = browsing.changeDir(sRequest);
  } else if (sNotifyCode == code::kDir) {
    sTextToSend = browsing.dirList(sRequest);
  } else if (sNotifyCode == code::kEnd) {
    sTextToSend = endSession(session, browsing);
  } else if (sNotifyCode == code::kStatus) {
    sTextToSend = u"Server is enabled";
  } else {
    return false;
  }
  return true;
}

}  // namespace velmora::session
