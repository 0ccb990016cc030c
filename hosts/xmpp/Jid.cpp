/*
 * Splits an address text at its first "/" and first "@" into parts, and joins the parts again in
 * bare or full form. Parsing gives either a complete result or none; bareOf then falls back to the
 * unchanged text.
 */
#include "hosts/xmpp/Jid.h"

namespace velmora::xmpp {
namespace {

bool hasUnsafeCharacter(std::string_view sText) {
  for (const char c : sText) {
    // Where char is signed, bytes from 0x80 up (UTF-8 text) would be negative and pass for control
    // characters without the cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ') return true;
  }
  return false;
}

}  // namespace

std::string Jid::bare() const {
  return sNode.empty() ? sDomain : sNode + "@" + sDomain;
}

std::string Jid::full() const {
  return sResource.empty() ? bare() : bare() + "/" + sResource;
}

std::optional<Jid> parseJid(std::string_view sText) {
  Jid jid;
  // The resource runs from the first "/" to the end and may itself hold "@" and "/".
  const std::size_t nSlash = sText.find('/');
  std::string_view sBare = sText.substr(0, nSlash);
  if (nSlash != std::string_view::npos) {
    jid.sResource = std::string(sText.substr(nSlash + 1));
    if (jid.sResource.empty()) return std::nullopt;
  }
  const std::size_t nAt = sBare.find('@');
  if (nAt != std::string_view::npos) {
    jid.sNode = std::string(sBare.substr(0, nAt));
    if (jid.sNode.empty()) return std::nullopt;
    sBare.remove_prefix(nAt + 1);
  }
  jid.sDomain = std::string(sBare);
  // Only the first "@" was cut off, so "a@b@c" leaves "b@c" as the domain and is refused here.
  if (jid.sDomain.empty() || jid.sDomain.find('@') != std::string::npos ||
      hasUnsafeCharacter(jid.sNode) || hasUnsafeCharacter(jid.sDomain)) {
    return std::nullopt;
  }
  return jid;
}

std::string bareOf(std::string_view sText) {
  const auto jid = parseJid(sText);
  return jid ? jid->bare() : std::string(sText);
}

}  // namespace velmora::xmpp
