/*
 * Sorts the errno of a failed system call into the few error numbers callers handle, with the
 * caller's own path in the error.
 */
#include "posix/SystemFiles.h"

#include <cerrno>

namespace velmora::posix {

Error errorFor(int nErrno, const Text& sPath) {
  switch (nErrno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Error(ErrorNumber::PathNotFound, sPath);
    case EACCES:
    case EPERM:
    case EROFS:
      return Error(ErrorNumber::PermissionDenied, sPath);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit: to the writer, the disk is full
      return Error(ErrorNumber::DiskFull, sPath);
    case EIO:
    case ENXIO:
    case ENODEV:
      return Error(ErrorNumber::DeviceUnavailable, sPath);
    // EISDIR, EMFILE and any other code without a group above end up here.
    default:
      return Error(ErrorNumber::PathFileAccess, sPath);
  }
}

}  // namespace velmora::posix
