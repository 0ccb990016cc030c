#include "platform/Text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(Text& sOut, char32_t c) {
  if (c < 0x10000) {
    sOut.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    sOut.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    sOut.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Encodes code point c as UTF-8 at p.
void putUtf8(char32_t c, char*& p) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
    return;
  }
  if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
  } else {
    if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (c & 0x3F));
}

// Encodes the unit at sText[i] (with the low half of a surrogate pair) as UTF-8 at p, a lone
// surrogate as U+FFFD. Returns the index after what it encoded.
std::size_t encodeUnit(TextView sText, std::size_t i, char*& p) {
  const char16_t c = sText[i++];
  if (isHighSurrogate(c) && i < sText.size() && isLowSurrogate(sText[i])) {
    putUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (sText[i++] - 0xDC00), p);
  } else {
    putUtf8(isHighSurrogate(c) || isLowSurrogate(c) ? kReplacement : c, p);
  }
  return i;
}

}  // namespace

std::optional<char32_t> decodeUtf8Sequence(std::string_view sBytes, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(sBytes[i++]);
  if (lead < 0x80) return lead;
  int nMore = 0;
  char32_t c = 0;
  char32_t nMin = 0;
  if ((lead & 0xE0) == 0xC0) {
    nMore = 1, c = lead & 0x1F, nMin = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    nMore = 2, c = lead & 0x0F, nMin = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    nMore = 3, c = lead & 0x07, nMin = 0x10000;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < nMore; ++k) {
    if (i >= sBytes.size() || (static_cast<unsigned char>(sBytes[i]) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    c = (c << 6) | (static_cast<unsigned char>(sBytes[i++]) & 0x3F);
  }
  if (c < nMin || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

Text fromUtf8(std::string_view sBytes) {
  Text sOut;
  sOut.reserve(sBytes.size());
  for (std::size_t i = 0; i < sBytes.size();) {
    appendUtf16(sOut, decodeUtf8Sequence(sBytes, i).value_or(kReplacement));
  }
  return sOut;
}

bool isValidUtf8(std::string_view sBytes) {
  for (std::size_t i = 0; i < sBytes.size();) {
    if (!decodeUtf8Sequence(sBytes, i)) return false;
  }
  return true;
}

namespace {

// The number of units from s on, up to nMax, that are ASCII and can be copied as bytes.
// With SSE2, sixteen units are tested and copied at once.
std::size_t copyAsciiRun(const char16_t* s, std::size_t nMax, char* p) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i nNotAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (i + 16 <= nMax) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    const __m128i nHigh = _mm_and_si128(_mm_or_si128(a, b), nNotAscii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(nHigh, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
    i += 16;
  }
#endif
  constexpr std::size_t kBlock = 8;
  while (i + kBlock <= nMax) {
    // A copy of the block's units of its own: stores through p could alias s, so the
    // compiler would otherwise read every unit again after every byte it writes.
    char16_t units[kBlock];
    std::memcpy(units, s + i, sizeof units);
    char16_t nAll = 0;
    for (const char16_t c : units) nAll |= c;
    if (nAll >= 0x80) break;
    char bytes[kBlock];
    for (std::size_t k = 0; k < kBlock; ++k) bytes[k] = static_cast<char>(units[k]);
    std::memcpy(p + i, bytes, kBlock);
    i += kBlock;
  }
  while (i < nMax && s[i] < 0x80) {
    p[i] = static_cast<char>(s[i]);
    ++i;
  }
  return i;
}

}  // namespace

char* encodeUtf8(TextView sText, char* p) {
  // Listings are mostly ASCII: runs of ASCII units are copied as bytes, many at a time; other
  // units are encoded one at a time, the two-byte and three-byte forms inline (accented Latin,
  // Cyrillic, Greek, CJK).
  const std::size_t nSize = sText.size();
  const char16_t* const s = sText.data();
  std::size_t i = 0;
  while (i < nSize) {
    const std::size_t nAscii = copyAsciiRun(s + i, nSize - i, p);
    i += nAscii;
    p += nAscii;
    if (i == nSize) break;
    const char16_t c = s[i];
    if (c < 0x800) {
      p[0] = static_cast<char>(0xC0 | (c >> 6));
      p[1] = static_cast<char>(0x80 | (c & 0x3F));
      p += 2;
      ++i;
    } else if (!isHighSurrogate(c) && !isLowSurrogate(c)) {
      p[0] = static_cast<char>(0xE0 | (c >> 12));
      p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p[2] = static_cast<char>(0x80 | (c & 0x3F));
      p += 3;
      ++i;
    } else {
      i = encodeUnit(sText, i, p);
    }
  }
  return p;
}

std::string toUtf8(TextView sText) {
  std::string sOut(3 * sText.size(), '\0');  // the most UTF-8 takes per UTF-16 unit
  sOut.resize(static_cast<std::size_t>(encodeUtf8(sText, sOut.data()) - sOut.data()));
  return sOut;
}

namespace {

template <typename Char>
std::basic_string<Char> lowerAsciiText(std::basic_string_view<Char> sText) {
  std::basic_string<Char> sOut(sText);
  for (Char& c : sOut) c = lowerAscii(c);
  return sOut;
}

template <typename Char>
bool equalIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::ranges::equal(a, b, [](Char x, Char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

Text lowerAscii(TextView sText) {
  return lowerAsciiText(sText);
}
std::string lowerAscii(std::string_view sText) {
  return lowerAsciiText(sText);
}

bool equalsIgnoringAsciiCase(TextView a, TextView b) {
  return equalIgnoringAsciiCase(a, b);
}
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return equalIgnoringAsciiCase(a, b);
}

Text decimal(std::int64_t nValue) {
  const std::string s = std::to_string(nValue);
  return Text(s.begin(), s.end());
}

}  // namespace velmora
