// Notify messages between two plug-ins: TAB, a five-character code, and a request text that
// begins with "!". The requesting side builds them; the serving host splits them; the serving
// side compares the code exactly.
#pragma once

#include <optional>

#include "platform/Text.h"

namespace velmora::session {

inline constexpr char16_t kNotifyMark = u'\t';
inline constexpr std::size_t kCodeLength = 5;

namespace code {
inline constexpr TextView kBegin = u"begin";
inline constexpr TextView kStatus = u"statu";
inline constexpr TextView kDir = u"dir--";
inline constexpr TextView kCd = u"cd---";
inline constexpr TextView kGet = u"get--";
inline constexpr TextView kEnd = u"end--";
}  // namespace code

/// TAB, the code and the request text, with nothing between them.
Text buildNotifyMessage(TextView sCode, TextView sRequestText);

struct NotifyMessage {
  Text sCode;
  Text sText;  // from the "!" on
};

/// What a host delivers for a chat text: the five characters after a leading TAB and the rest,
/// unchanged. Empty for text that is not a notify message.
std::optional<NotifyMessage> splitNotifyMessage(TextView sChatText);

}  // namespace velmora::session
