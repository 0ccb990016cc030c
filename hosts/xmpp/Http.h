// The HTTP side of file transfer, on libcurl: a file PUT to an upload slot and a URL fetched
// into a received file. Both run to the end on the calling thread, check the server's
// certificate against the system's store (and a file of more trusted certificates), report
// progress as they go, and give up when they fall under the floor of speed or are cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/common/console/Sha256.h"
#include "hosts/common/console/TransferLimits.h"

namespace velmora::xmpp {

struct HttpSettings {
  std::string sExtraCaFile;      // trusted beside the system's certificates; empty: none
  hosts::TransferLimits limits;  // the largest download and the floor of speed
};

/// Bytes done so far and the total (0 while unknown).
using Progress = hosts::ProgressReport;

/// The bytes a PUT has read from its file so far, and their SHA-256.
struct BytesRead {
  hosts::Sha256 digest;
  std::uint64_t nBytes = 0;
};

/// Sends the file's bytes by PUT with the slot's headers; the error text, or empty on success.
/// Gives up once bCancel turns true. pRead, when given, counts and digests every byte as it is
/// read for sending.
std::optional<std::string> putFile(const std::string& sUrl, const std::string& sPath,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const HttpSettings& settings, const Progress& progress,
                                   const std::atomic<bool>& bCancel,
                                   struct BytesRead* pRead = nullptr);

/// Fetches an https URL into the file; the reason it was refused or failed, or empty when the
/// whole file arrived with a success status (see DownloadCheck.h). The size, declared or
/// growing, is held against the limit and the received folder's free space. The byte count
/// arrives in nReceived. Gives up once bCancel turns true.
std::optional<std::string> getFile(const std::string& sUrl, hosts::ReceivedFile& file,
                                   const HttpSettings& settings, const Progress& progress,
                                   const std::atomic<bool>& bCancel, std::uint64_t& nReceived);

}  // namespace velmora::xmpp
