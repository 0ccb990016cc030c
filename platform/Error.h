// The one error type of the system: a classic automation error number with its description.
// The core raises it and never catches it; the automation boundaries turn it into a failed
// call that carries the same number and description to the host.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/Text.h"

namespace velmora {

enum class ErrorNumber : std::int32_t {
  InvalidArgument = 5,       // "Invalid procedure call or argument"
  OutOfMemory = 7,           // "Out of memory"
  SubscriptOutOfRange = 9,   // "Subscript out of range"
  TypeMismatch = 13,         // "Type mismatch"
  InternalError = 51,        // "Internal error"
  FileNotFound = 53,         // "File not found"
  DiskFull = 61,             // "Disk full"
  InputPastEnd = 62,         // "Input past end of file"
  DeviceUnavailable = 68,    // "Device unavailable"
  PermissionDenied = 70,     // "Permission denied"
  PathFileAccess = 75,       // "Path/File access error"
  PathNotFound = 76,         // "Path not found"
  NotSupported = 438,        // "Object doesn't support this property or method"
  WrongArgumentCount = 450,  // "Wrong number of arguments or invalid property assignment"
};

/// The classic description of an error number.
Text describe(ErrorNumber number);

class Error : public std::exception {
 public:
  /// An error with the classic description of its number.
  explicit Error(ErrorNumber number);
  /// An error with the classic description followed by ": " and a detail (a path, a name).
  Error(ErrorNumber number, TextView sDetail);

  ErrorNumber number() const noexcept { return m_number; }
  std::int32_t code() const noexcept { return static_cast<std::int32_t>(m_number); }
  const Text& description() const noexcept { return m_sDescription; }
  const char* what() const noexcept override { return m_sWhat.c_str(); }

 private:
  ErrorNumber m_number;
  Text m_sDescription;
  std::string m_sWhat;
};

}  // namespace velmora
