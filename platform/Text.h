// Text as the host passes it: UTF-16, with the conversions and small helpers that every
// layer needs. Lengths of Text count UTF-16 units, which is what the host counts too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

using Text = std::u16string;
using TextView = std::u16string_view;

inline constexpr TextView kCrLf = u"\r\n";

/// Decodes UTF-8; an invalid sequence becomes U+FFFD.
Text fromUtf8(std::string_view sBytes);
/// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(TextView sText);
/// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view sBytes);

/// A character that must never appear in a listed name, because a chat client may break a line
/// at it or show it as a control: C0 and C1 controls, DEL, the line and paragraph separators,
/// and the backslash that separates path components.
constexpr bool isUnlistableCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == u'\\';
}

/// Lower-cases ASCII letters only; used for names that are ASCII by definition
/// (operation names, notify codes, command words).
Text lowerAscii(TextView sText);
bool equalsIgnoringAsciiCase(TextView a, TextView b);

/// Decimal form without leading zeros, with a leading "-" when negative.
Text decimal(std::int64_t nValue);

}  // namespace velmora
