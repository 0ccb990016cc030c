// XMPP addresses as the server delivers them: "node@domain/resource". The server has already
// normalised what it delivers, so addresses are compared exactly, part by part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::xmpp {

struct Jid {
  std::string sNode;  // may be empty (a server or a component)
  std::string sDomain;
  std::string sResource;  // may be empty

  /// "node@domain" (or "domain"): who a person is, whatever client they use.
  std::string bare() const;
  std::string full() const;
};

/// Splits an address; empty for text that is no address (no domain, an empty node or resource
/// after its separator, blanks or control characters).
std::optional<Jid> parseJid(std::string_view sText);

/// The bare form of an address, or the text itself when it is no address.
std::string bareOf(std::string_view sText);

}  // namespace velmora::xmpp
