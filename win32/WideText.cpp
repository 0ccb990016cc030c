/*
 * Converts UTF-16 text to BSTRs and to and from the system's ANSI code page, raising OutOfMemory
 * for input too long for the API's length types.
 */
#include "win32/WideText.h"

#include <limits>

#include "platform/Error.h"

namespace velmora::win32 {

// The caller owns the result and frees it with SysFreeString; empty text gives a zero-length BSTR,
// not null.
BSTR allocBstr(TextView sText) {
  if (sText.size() > std::numeric_limits<UINT>::max() / 4) throw Error(ErrorNumber::OutOfMemory);
  BSTR sValue = ::SysAllocStringLen(reinterpret_cast<const wchar_t*>(sText.data()),
                                    static_cast<UINT>(sText.size()));
  if (!sValue) throw Error(ErrorNumber::OutOfMemory);
  return sValue;
}

Text fromAnsi(std::string_view sBytes) {
  // MultiByteToWideChar rejects a length of zero, so empty input returns here.
  if (sBytes.empty()) return {};
  if (sBytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw Error(ErrorNumber::OutOfMemory);
  }
  const int nBytes = static_cast<int>(sBytes.size());
  const int nUnits = ::MultiByteToWideChar(CP_ACP, 0, sBytes.data(), nBytes, nullptr, 0);
  std::wstring sWide(static_cast<std::size_t>(nUnits), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, sBytes.data(), nBytes, sWide.data(), nUnits);
  return textOf(sWide);
}

std::string toAnsi(TextView sText) {
  if (sText.empty()) return {};
  // Leaves room for four bytes per unit within an int: 536,870,911 * 4 = 2,147,483,644.
  if (sText.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
    throw Error(ErrorNumber::OutOfMemory);
  }
  const std::wstring sWide = wide(sText);
  const int nUnits = static_cast<int>(sWide.size());
  // This call only measures. Characters the code page lacks are replaced without notice, as the
  // last argument is null.
  const int nBytes =
      ::WideCharToMultiByte(CP_ACP, 0, sWide.data(), nUnits, nullptr, 0, nullptr, nullptr);
  std::string sBytes(static_cast<std::size_t>(nBytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, sWide.data(), nUnits, sBytes.data(), nBytes, nullptr, nullptr);
  return sBytes;
}

}  // namespace velmora::win32
