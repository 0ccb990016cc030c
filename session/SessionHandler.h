// The serving side's entry for notify messages: admits requests only while the server is on,
// serves one contact at a time, answers the session's own requests, and tells the plug-in object
// which browsing operation a request of the session's owner asks for.
#pragma once

#include <functional>

#include "platform/Clock.h"
#include "session/Session.h"

namespace velmora::session {

/// What became of a notify message.
enum class Notified {
  NotHandled,  // not for this plug-in, or not now
  Answered,    // sTextToSend holds the answer
  // A browsing request of the session's owner, for the plug-in object to answer:
  GetFile,
  ChangeDir,
  DirList,
};

/// Handles one notify message as far as the session goes; sTextToSend is written only with an
/// answer. now is read only for an answer that names the time.
Notified receiveNotify(Session& session, bool bServerOn,
                       const std::function<platform::LocalTime()>& now, const Text& sNotifyCode,
                       const Text& sContactName, Text& sTextToSend);

}  // namespace velmora::session
