// Signing in to services before registration (SASL, as IRC networks run it): PLAIN with an
// account and its password, or EXTERNAL, where the client certificate of the TLS link is the
// proof. The exchange rides on AUTHENTICATE lines, each at most 400 bytes of base64.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::irc {

/// Base64 as SASL on IRC uses it (with padding).
std::string base64(std::string_view sBytes);

/// The AUTHENTICATE lines that carry a response: its base64 in pieces of 400 bytes, and
/// "AUTHENTICATE +" after a last piece of exactly 400 (or for an empty response).
std::vector<std::string> authenticateLines(std::string_view sResponse);

/// The PLAIN response: no separate authorisation identity, the account, the password.
std::string plainResponse(const std::string& sAccount, const std::string& sPassword);

/// Whether a server's "sasl" capability value ("PLAIN,EXTERNAL", or none at all when the
/// server does not list them) allows the mechanism.
bool offersMechanism(std::string_view sCapabilityValue, std::string_view sMechanism);

}  // namespace velmora::irc
