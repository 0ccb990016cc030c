/*
 * Builds message bodies from an answer's lines or a file's link, and picks the offered URL out of
 * an arriving message. An absent result stands for "nothing to send" or "nothing offered", so no
 * empty text is handed on.
 */
#include "hosts/xmpp/MessageBody.h"

namespace velmora::xmpp {

std::optional<std::string> answerBody(const std::vector<std::string>& lines) {
  std::string sBody;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) sBody += '\n';
    sBody += lines[i];
  }
  // Empty lines at the end (before a "#/dropfile " line that was taken out) are dropped.
  while (!sBody.empty() && sBody.back() == '\n') sBody.pop_back();
  if (sBody.find_first_not_of('\n') == std::string::npos) return std::nullopt;
  return sBody;
}

std::string linkBody(const std::string& sName, const std::string& sUrl) {
  return sName + ": " + sUrl;
}

std::optional<std::string> offeredUrl(const IncomingMessage& message) {
  if (message.oobUrl && !message.oobUrl->empty()) return message.oobUrl;
  if (!message.body) return std::nullopt;
  const std::string& sBody = *message.body;
  if (!sBody.starts_with("https://")) return std::nullopt;
  for (const char c : sBody) {
    // A blank or line end means the link is only part of a longer text, which offers no file.
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  return sBody;
}

}  // namespace velmora::xmpp
