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

/// The body of the message that offers an uploaded file: its name as it is, which the link's
/// path holds only percent-encoded, then the link ("Read Me.txt: https://.../Read%20Me.txt").
std::string linkBody(const std::string& sName, const std::string& sUrl);

/// The URL a message offers as a file: its out-of-band URL, else a body that is one https URL.
std::optional<std::string> offeredUrl(const IncomingMessage& message);

}  // namespace velmora::xmpp
