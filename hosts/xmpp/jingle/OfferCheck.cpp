/*
 * Decides, from its arguments and with no state of its own, whether a peer's offer is taken,
 * whether a candidate it names was offered, in what order candidates are tried and whether a file
 * goes by Jingle at all. A refusal carries both a text that says why and the Jingle reason to end
 * the session with.
 */
#include "hosts/xmpp/jingle/OfferCheck.h"

#include <algorithm>

#include "hosts/xmpp/DownloadCheck.h"

namespace velmora::xmpp::jingle {

std::optional<OfferRefusal> refuseOffer(const JingleAction& offer,
                                        const hosts::TransferLimits& limits, bool bRoom) {
  // This test comes first because the later ones read offer.file.
  if (!offer.file) {
    return OfferRefusal{"not a file offer (no file description with a size)",
                        "unsupported-applications"};
  }
  if (offer.transport.kind != TransportKind::Socks5 &&
      offer.transport.kind != TransportKind::InBand) {
    return OfferRefusal{"a transport this host does not speak", "unsupported-transports"};
  }
  if (offer.transport.sSid.empty()) {
    return OfferRefusal{"a transport without a stream id", "failed-transport"};
  }
  if (offer.file->sSha256.empty()) {
    return OfferRefusal{"the offer names no SHA-256 to check the file against", "decline"};
  }
  if (auto sTooBig = refuseSize(offer.file->nSize, limits, bRoom)) {
    return OfferRefusal{*sTooBig, "decline"};
  }
  return std::nullopt;
}

// The pointer leads into offered and lasts only while that vector is unchanged.
const Candidate* offeredCandidate(const std::vector<Candidate>& offered, const std::string& sCid) {
  const auto found = std::find_if(offered.begin(), offered.end(), [&](const Candidate& candidate) {
    return candidate.sCid == sCid;
  });
  return found == offered.end() ? nullptr : &*found;
}

std::vector<Candidate> inTryOrder(std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.nPriority != b.nPriority) return a.nPriority > b.nPriority;
                     return !a.bProxy && b.bProxy;
                   });
  return candidates;
}

bool goesByJingle(JingleMode mode, bool bUploadService, bool bSearchEnded,
                  std::optional<std::uint64_t> maxUpload, std::uint64_t nSize) {
  if (mode == JingleMode::Always) return true;
  if (mode == JingleMode::Never) return false;
  if (!bUploadService) return bSearchEnded;
  // With an upload limit of 1000 bytes, a file of 1000 stays with the upload service and one of
  // 1001 goes by Jingle; without a known limit none does.
  return maxUpload && nSize > *maxUpload;
}

}  // namespace velmora::xmpp::jingle
