// Text at the Windows API: wchar_t is a UTF-16 unit on Windows, so Text and wide strings
// convert by a plain copy; the ANSI code page and UTF-8 go through the system's converters.
#pragma once

#include <string>
#include <string_view>

#include "platform/Text.h"
#include "win32/WinApi.h"

namespace velmora::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is a UTF-16 unit");

inline std::wstring wide(TextView sText) {
  return std::wstring(reinterpret_cast<const wchar_t*>(sText.data()), sText.size());
}
inline Text textOf(std::wstring_view sWide) {
  return Text(reinterpret_cast<const char16_t*>(sWide.data()), sWide.size());
}
/// A BSTR's text, by its stored length (a BSTR may hold NULs); null is the empty text.
inline Text textOf(BSTR sValue) {
  return sValue ? Text(reinterpret_cast<const char16_t*>(sValue), ::SysStringLen(sValue)) : Text();
}
/// A new BSTR holding the text; raises OutOfMemory when none can be had.
BSTR allocBstr(TextView sText);

/// The system's ANSI code page (CP_ACP) to and from text; characters the code page has no
/// form for become its default character, as the system writes them.
Text fromAnsi(std::string_view sBytes);
std::string toAnsi(TextView sText);

}  // namespace velmora::win32
