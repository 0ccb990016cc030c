// The name a file offered by its URL is saved under.
#pragma once

#include <string>
#include <string_view>

namespace velmora::xmpp {

/// The URL's last path segment, percent-decoding undone, made safe as every received file's
/// name is ("received-file" when nothing is left).
std::string fileNameOfUrl(std::string_view sUrl);

}  // namespace velmora::xmpp
