/*
 * Judges a download by its HTTP status, its size and the length received, and words the reason
 * when it is turned down.
 */
#include "hosts/xmpp/DownloadCheck.h"

#include "hosts/common/console/ProgressBar.h"

namespace velmora::xmpp {

std::optional<std::string> refuseStatus(long nStatus) {
  if (nStatus >= 200 && nStatus <= 299) return std::nullopt;
  const std::string sStatus = "HTTP " + std::to_string(nStatus);
  if (nStatus >= 300 && nStatus <= 399) return "redirect refused (" + sStatus + ")";
  return sStatus;
}

std::optional<std::string> refuseSize(std::uint64_t nBytes, const hosts::TransferLimits& limits,
                                      bool bRoom) {
  // The limit comes first, so a file that is both too large and without room is reported as too
  // large. A file of exactly nMaxDownload bytes passes.
  if (nBytes > limits.nMaxDownload) return "the file is " + hosts::overSizeLimit(limits);
  if (!bRoom) return "not enough free space in the received folder";
  return std::nullopt;
}

std::string cutShort(std::uint64_t nReceived, std::optional<std::uint64_t> nDeclared) {
  return "cut after " + std::to_string(nReceived) +
         (nDeclared ? " of " + std::to_string(*nDeclared) : std::string()) + " bytes";
}

}  // namespace velmora::xmpp
