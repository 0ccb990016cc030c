// How an answer becomes a message body, and which arriving body offers a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/xmpp/Stanzas.h"

namespace velmora::xmpp {

/// The chat lines of an answer as one message body (XMPP keeps line ends), or empty when no
/// line has text.
std::optional<std::string> answerBody(const std::vector<std::string>& lines);

/// The URL a message offers as a file: its out-of-band URL, else a body that is one https URL.
std::optional<std::string> offeredUrl(const IncomingMessage& message);

}  // namespace velmora::xmpp
