#include "platform/Text.h"

#include <algorithm>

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

char* encodeUtf8(TextView sText, char* p) {
  // Listings are mostly ASCII: eight ASCII units at a time take a branch-free copy; a block
  // with anything else is encoded unit by unit.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  while (i < sText.size()) {
    if (i + kBlock <= sText.size()) {
      char16_t nAll = 0;
      for (std::size_t k = 0; k < kBlock; ++k) nAll |= sText[i + k];
      if (nAll < 0x80) {
        for (std::size_t k = 0; k < kBlock; ++k) p[k] = static_cast<char>(sText[i + k]);
        p += kBlock;
        i += kBlock;
        continue;
      }
    }
    const std::size_t nStop = std::min(sText.size(), i + kBlock);
    while (i < nStop) i = encodeUnit(sText, i, p);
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
