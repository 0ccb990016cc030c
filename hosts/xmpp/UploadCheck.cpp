/*
 * Words each refusal twice, once for the user's console with the technical cause and once for the
 * contact in plain terms. Nothing is sent here: the caller delivers both texts, or goes ahead when
 * refuseUpload returns nothing.
 */
#include "hosts/xmpp/UploadCheck.h"

#include "hosts/common/console/Console.h"
#include "hosts/common/console/ProgressBar.h"

namespace velmora::xmpp {

std::optional<UploadRefusal> refuseUpload(const std::optional<UploadService>& service,
                                          bool bSearchEnded, const std::string& sName,
                                          std::uint64_t nSize) {
  const std::string sShown = hosts::printable(sName);
  // Tested before the plain lack of a service, since this refusal is temporary. A service already
  // found is used even while the search goes on.
  if (!service && !bSearchEnded) {
    return UploadRefusal{
        "cannot send " + sShown + " yet: the server's file upload is still being looked for",
        "The file " + sName + " cannot be sent just now; please ask again in a moment."};
  }
  if (!service) {
    return UploadRefusal{
        "cannot send " + sShown + ": your server offers no file upload (HTTP File Upload)",
        "The file " + sName + " cannot be sent: this user's server offers no file upload."};
  }
  // A file of exactly the limit passes, and a service that names no limit takes every size here.
  if (service->maxFileSize && nSize > *service->maxFileSize) {
    return UploadRefusal{"cannot send " + sShown + " (" + hosts::formatSize(nSize) +
                             "): the upload service takes at most " +
                             hosts::formatSize(*service->maxFileSize),
                         "The file " + sName + " is too large for this user's server to pass on."};
  }
  return std::nullopt;
}

// Makes no check of its own, so it is for a caller that already knows the limit is reached.
UploadRefusal refuseBusyUpload(const std::string& sName, const hosts::TransferLimits& limits) {
  return UploadRefusal{
      "cannot send " + hosts::printable(sName) + " now: " + hosts::atTransferLimit(limits),
      "The file " + sName +
          " cannot be sent just now: too many transfers are running; please "
          "ask again in a moment."};
}

}  // namespace velmora::xmpp
