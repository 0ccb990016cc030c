/*
 * Sorts a Win32 error code into the few errors that callers of the platform handle, with one
 * stateless switch that carries the path along as the detail.
 */
#include "win32/Win32Error.h"

namespace velmora::win32 {

Error errorFor(DWORD nCode, TextView sPath, ErrorNumber missingFile) {
  switch (nCode) {
    // The one code whose meaning depends on the call: readFirstLine passes FileNotFound, while
    // readDirectory leaves the default, PathNotFound.
    case ERROR_FILE_NOT_FOUND:
      return Error(missingFile, sPath);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return Error(ErrorNumber::PathNotFound, sPath);
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_VOLUME:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
      return Error(ErrorNumber::DeviceUnavailable, sPath);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE:
      return Error(ErrorNumber::PermissionDenied, sPath);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Error(ErrorNumber::DiskFull, sPath);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Error(ErrorNumber::OutOfMemory, sPath);
    // Codes without a case land here, 0 included, so callers must save GetLastError before another
    // API call replaces it.
    default:
      return Error(ErrorNumber::PathFileAccess, sPath);
  }
}

}  // namespace velmora::win32
