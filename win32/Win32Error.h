// The error a failed Win32 call on a path means to a caller of the platform.
#pragma once

#include "platform/Error.h"
#include "win32/WinApi.h"

namespace velmora::win32 {

/// The system error code of a failed call as one of the classic errors, with the path as
/// detail. ERROR_FILE_NOT_FOUND becomes sMissingFile: "File not found" when a file was opened,
/// "Path not found" when a directory was.
Error errorFor(DWORD nCode, TextView sPath, ErrorNumber missingFile = ErrorNumber::PathNotFound);

}  // namespace velmora::win32
