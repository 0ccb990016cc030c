/*
 * Turns a mode's text into a JingleMode by exact, case-sensitive match; other text, such as
 * "Always", gives nullopt.
 */
#include "hosts/xmpp/jingle/JingleSettings.h"

namespace velmora::xmpp::jingle {

std::optional<JingleMode> parseJingleMode(const std::string& sText) {
  if (sText == "always") return JingleMode::Always;
  if (sText == "fallback") return JingleMode::Fallback;
  if (sText == "never") return JingleMode::Never;
  return std::nullopt;
}

}  // namespace velmora::xmpp::jingle
