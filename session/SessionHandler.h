// The serving side's entry for notify messages: admits requests only while the server is on,
// serves one contact at a time and hands browsing requests to the plug-in object.
#pragma once

#include "platform/Clock.h"
#include "session/Session.h"

namespace velmora::session {

/// What the session handler asks of the plug-in object: the three browsing operations (each on
/// a private copy of the request text) and the clock.
class BrowsingRequests {
 public:
  virtual Text getFile(Text& sText) = 0;
  virtual Text changeDir(Text& sText) = 0;
  virtual Text dirList(Text& sText) = 0;
  virtual platform::LocalTime now() = 0;

 protected:
  ~BrowsingRequests() = default;
};

/// Handles one notify message; true when handled. sTextToSend is written only with an answer.
bool receiveNotify(Session& session, bool bServerOn, BrowsingRequests& browsing,
                   const Text& sNotifyCode, const Text& sText, const Text& sContactName,
                   Text& sTextToSend);

}  // namespace velmora::session
