// The name a contact asks for: the request text after its fixed prefix ("!get " or "!cd "),
// untrimmed. A text too short to hold the prefix asks for the empty name, which matches nothing:
// a contact must not be able to fail the serving host's call by sending a short text.
#pragma once

#include "platform/Text.h"

namespace velmora::browse {

inline Text requestName(TextView sRequestText, std::size_t nPrefixLength) {
  return sRequestText.size() < nPrefixLength ? Text() : Text(sRequestText.substr(nPrefixLength));
}

}  // namespace velmora::browse
