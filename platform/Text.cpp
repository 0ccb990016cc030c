#include "platform/Text.h"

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

void appendUtf8(std::string& sOut, char32_t c) {
  if (c < 0x80) {
    sOut.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    sOut.push_back(static_cast<char>(0xC0 | (c >> 6)));
    sOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    sOut.push_back(static_cast<char>(0xE0 | (c >> 12)));
    sOut.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    sOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    sOut.push_back(static_cast<char>(0xF0 | (c >> 18)));
    sOut.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    sOut.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    sOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at sBytes[i]; returns the code point and advances i.
// Overlong forms, surrogates and values past U+10FFFF are invalid.
char32_t decodeUtf8(std::string_view sBytes, std::size_t& i, bool& bValid) {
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
    bValid = false;
    return kReplacement;
  }
  for (int k = 0; k < nMore; ++k) {
    if (i >= sBytes.size() || (static_cast<unsigned char>(sBytes[i]) & 0xC0) != 0x80) {
      bValid = false;
      return kReplacement;
    }
    c = (c << 6) | (static_cast<unsigned char>(sBytes[i++]) & 0x3F);
  }
  if (c < nMin || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    bValid = false;
    return kReplacement;
  }
  return c;
}

}  // namespace

Text fromUtf8(std::string_view sBytes) {
  Text sOut;
  sOut.reserve(sBytes.size());
  for (std::size_t i = 0; i < sBytes.size();) {
    bool bValid = true;
    appendUtf16(sOut, decodeUtf8(sBytes, i, bValid));
  }
  return sOut;
}

bool isValidUtf8(std::string_view sBytes) {
  bool bValid = true;
  for (std::size_t i = 0; i < sBytes.size() && bValid;) decodeUtf8(sBytes, i, bValid);
  return bValid;
}

std::string toUtf8(TextView sText) {
  std::string sOut;
  sOut.reserve(sText.size());
  for (std::size_t i = 0; i < sText.size(); ++i) {
    char32_t c = sText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < sText.size() && sText[i + 1] >= 0xDC00 &&
        sText[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (sText[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(sOut, c);
  }
  return sOut;
}

Text lowerAscii(TextView sText) {
  Text sOut(sText);
  for (auto& c : sOut) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return sOut;
}

bool equalsIgnoringAsciiCase(TextView a, TextView b) {
  return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}

Text decimal(std::int64_t nValue) {
  const std::string s = std::to_string(nValue);
  return Text(s.begin(), s.end());
}

}  // namespace velmora
