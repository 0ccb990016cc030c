// How velmora-xmpp sends files by Jingle, as the command line sets it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::xmpp::jingle {

/// How files go to a contact: by Jingle always, only when upload cannot carry them, or never.
enum class JingleMode { Always, Fallback, Never };
std::optional<JingleMode> parseJingleMode(const std::string& sText);

struct JingleSettings {
  JingleMode mode = JingleMode::Fallback;
  // The addresses offered to a contact to connect to directly; unset: this machine's
  // interfaces but loopback. Empty: none (only the server's proxy, or in-band).
  std::optional<std::vector<std::string>> directAddresses;
};

}  // namespace velmora::xmpp::jingle
