/*
 * Joins and splits notify messages by position alone; neither direction checks the code or the
 * request text.
 */
#include "session/NotifyMessage.h"

namespace velmora::session {

Text buildNotifyMessage(TextView sCode, TextView sRequestText) {
  Text sMessage(1, kNotifyMark);
  sMessage += sCode;
  sMessage += sRequestText;
  return sMessage;
}

std::optional<NotifyMessage> splitNotifyMessage(TextView sChatText) {
  // Six characters are enough: a TAB and "begin" give an empty sText.
  if (sChatText.size() < 1 + kCodeLength || sChatText[0] != kNotifyMark) return std::nullopt;
  return NotifyMessage{Text(sChatText.substr(1, kCodeLength)),
                       Text(sChatText.substr(1 + kCodeLength))};
}

}  // namespace velmora::session
