// What makes a download a refusal instead of a file, and the reason the console gives: an
// answer that is not the file itself (a redirect, which is never followed, or an error status),
// a file over the size limit or over the free space of the received folder, and a body that
// ends before the length the server declared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/common/console/TransferLimits.h"

namespace velmora::xmpp {

/// Why an answer with this HTTP status carries no file ("redirect refused (HTTP 302)",
/// "HTTP 404"); nothing for a success (2xx).
std::optional<std::string> refuseStatus(long nStatus);

/// Why nBytes (declared by the server, or received so far) are not taken: over the limit of
/// --max-download-mib, or without room in the received folder (bRoom false). Nothing when they
/// are.
std::optional<std::string> refuseSize(std::uint64_t nBytes, const hosts::TransferLimits& limits,
                                      bool bRoom);

/// "cut after 5000 of 100000 bytes", or "cut after 5000 bytes" when no length was declared.
std::string cutShort(std::uint64_t nReceived, std::optional<std::uint64_t> nDeclared);

}  // namespace velmora::xmpp
