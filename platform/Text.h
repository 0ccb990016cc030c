// Text as the host passes it: UTF-16, with the conversions and small helpers that every
// layer needs. Lengths of Text count UTF-16 units, which is what the host counts too.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Text = std::u16string;
using TextView = std::u16string_view;

inline constexpr TextView kCrLf = u"\r\n";

/// The halves of a surrogate pair, which together stand for one character past U+FFFF.
constexpr bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool isLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

/// Decodes the UTF-8 sequence that starts at sBytes[i] and moves i past what it read; nothing
/// for a sequence that is cut short, overlong, a surrogate or past U+10FFFF.
std::optional<char32_t> decodeUtf8Sequence(std::string_view sBytes, std::size_t& i);
/// Decodes UTF-8; an invalid sequence becomes U+FFFD.
Text fromUtf8(std::string_view sBytes);
/// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(TextView sText);
/// toUtf8 into a buffer of the caller's, which has room for three bytes per unit; returns the
/// end of what it wrote. For writers that encode a big text piece by piece.
char* encodeUtf8(TextView sText, char* pOut);
/// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view sBytes);

/// A character that must never appear in a listed name, because a chat client may break a line
/// at it or show it as a control: C0 and C1 controls, DEL, the line and paragraph separators,
/// and the backslash that separates path components.
constexpr bool isUnlistableCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == u'\\';
}

/// ASCII case: only A-Z and a-z change, every other character stays as it is. For names that
/// are ASCII by definition (operation names, notify codes, command words, drive letters, user
/// names a host compares), whatever the locale; case-insensitive names on disk are the
/// platform's matter (Services::toLower).
template <typename Char>
concept CodeUnit = std::same_as<Char, char> || std::same_as<Char, char16_t>;
template <CodeUnit Char>
constexpr Char lowerAscii(Char c) {
  return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c + (Char{'a'} - Char{'A'})) : c;
}
template <CodeUnit Char>
constexpr Char upperAscii(Char c) {
  return c >= Char{'a'} && c <= Char{'z'} ? static_cast<Char>(c - (Char{'a'} - Char{'A'})) : c;
}
Text lowerAscii(TextView sText);
std::string lowerAscii(std::string_view sText);
bool equalsIgnoringAsciiCase(TextView a, TextView b);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

/// Decimal form without leading zeros, with a leading "-" when negative.
Text decimal(std::int64_t nValue);

}  // namespace velmora
