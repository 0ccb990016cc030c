// What a receiver holds a Jingle file offer to before any byte is taken, and which transport
// reports of a peer are believed: an offer is taken only with a file description (name, size,
// SHA-256) and a transport this host speaks, within the size limit and the received folder's
// free space; a peer may name only candidates that were offered to it in this session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/console/TransferLimits.h"
#include "hosts/xmpp/jingle/JingleSettings.h"
#include "hosts/xmpp/jingle/JingleStanzas.h"

namespace velmora::xmpp::jingle {

/// Why an offer is not taken, and the reason its session ends with.
struct OfferRefusal {
  std::string sWhy;
  const char* pReason = "decline";
};

/// Why the session-initiate is refused; nothing when it may be taken. bRoom: whether the
/// received folder has room for the declared size.
std::optional<OfferRefusal> refuseOffer(const JingleAction& offer,
                                        const hosts::TransferLimits& limits, bool bRoom);

/// The candidate of cid among those offered; null when none of them has it.
const Candidate* offeredCandidate(const std::vector<Candidate>& offered, const std::string& sCid);

/// The candidates in the order they are tried: highest priority first, direct before proxy
/// at equal priority.
std::vector<Candidate> inTryOrder(std::vector<Candidate> candidates);

/// Whether a file goes by Jingle: always; or as a fallback, once the search for the upload
/// service has ended without one, or the service takes no file of the size.
bool goesByJingle(JingleMode mode, bool bUploadService, bool bSearchEnded,
                  std::optional<std::uint64_t> maxUpload, std::uint64_t nSize);

}  // namespace velmora::xmpp::jingle
