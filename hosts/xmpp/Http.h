// The HTTP side of file transfer, on libcurl: a file PUT to an upload slot and a URL fetched
// into a received file. Both run to the end on the calling thread, check the server's
// certificate against the system's store (and a file of more trusted certificates) and report
// progress as they go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"

namespace velmora::xmpp {

struct HttpSettings {
  std::string sExtraCaFile;  // trusted beside the system's certificates; empty: none
  std::uint64_t nMaxDownload = 1024ull * 1024 * 1024;
};

/// Bytes done so far and the total (0 while unknown).
using Progress = hosts::ProgressReport;

/// Sends the file's bytes by PUT with the slot's headers; the error text, or empty on success.
std::optional<std::string> putFile(const std::string& sUrl, const std::string& sPath,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const HttpSettings& settings, const Progress& progress);

/// Fetches an https URL into the file; the error text, or empty on success. The byte count
/// arrives in nReceived.
std::optional<std::string> getFile(const std::string& sUrl, hosts::ReceivedFile& file,
                                   const HttpSettings& settings, const Progress& progress,
                                   std::uint64_t& nReceived);

}  // namespace velmora::xmpp
