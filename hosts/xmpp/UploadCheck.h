// Whether a file an answer names can go through the account's upload service (HTTP File
// Upload), and what the user and the contact are told when it cannot: a server without the
// service says so in words instead of the file silently never coming.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/common/console/TransferLimits.h"
#include "hosts/xmpp/Stanzas.h"

namespace velmora::xmpp {

/// The notice once the search for the service ends without one.
inline constexpr const char* kNoUploadService =
    "the server offers no file upload (HTTP File Upload): files cannot be sent from this "
    "account";

struct UploadRefusal {
  std::string sForUser;     // the console's line, without its "*** "
  std::string sForContact;  // the message the contact gets
};

/// Why a file of nSize bytes named sName cannot be uploaded: no service was found (or the
/// search for one has not ended yet), or the service takes smaller files. Nothing when it can.
std::optional<UploadRefusal> refuseUpload(const std::optional<UploadService>& service,
                                          bool bSearchEnded, const std::string& sName,
                                          std::uint64_t nSize);

/// What the user and the contact are told when the file waits on no queue because the limit
/// of transfers runs already.
UploadRefusal refuseBusyUpload(const std::string& sName, const hosts::TransferLimits& limits);

}  // namespace velmora::xmpp
