/*
 * Builds an error's texts once, at construction: the number selects the classic description, a
 * detail is appended to it, and the UTF-8 form is made from the result. The accessors then only
 * hand out what is stored.
 */
#include "platform/Error.h"

namespace velmora {

Text describe(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::InvalidArgument:
      return u"Invalid procedure call or argument";
    case ErrorNumber::OutOfMemory:
      return u"Out of memory";
    case ErrorNumber::InternalError:
      return u"Internal error";
    case ErrorNumber::SubscriptOutOfRange:
      return u"Subscript out of range";
    case ErrorNumber::TypeMismatch:
      return u"Type mismatch";
    case ErrorNumber::FileNotFound:
      return u"File not found";
    case ErrorNumber::DiskFull:
      return u"Disk full";
    case ErrorNumber::InputPastEnd:
      return u"Input past end of file";
    case ErrorNumber::DeviceUnavailable:
      return u"Device unavailable";
    case ErrorNumber::PermissionDenied:
      return u"Permission denied";
    case ErrorNumber::PathFileAccess:
      return u"Path/File access error";
    case ErrorNumber::PathNotFound:
      return u"Path not found";
    case ErrorNumber::NotSupported:
      return u"Object doesn't support this property or method";
    case ErrorNumber::WrongArgumentCount:
      return u"Wrong number of arguments or invalid property assignment";
  }
  // Reached for a value outside the enumeration, such as one cast from a plain integer.
  return u"Application-defined or object-defined error";
}

// An empty detail adds no ": ", so both constructors share one path.
Error::Error(ErrorNumber number) : Error(number, TextView{}) {}

Error::Error(ErrorNumber number, TextView sDetail)
    : m_number(number), m_sDescription(describe(number)) {
  if (!sDetail.empty()) {
    m_sDescription += u": ";
    m_sDescription += sDetail;
  }
  // what() returns a pointer into this member, so the converted text must live as long as the
  // Error does.
  m_sWhat = toUtf8(m_sDescription);
}

}  // namespace velmora
