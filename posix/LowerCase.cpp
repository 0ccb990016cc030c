#include "posix/LowerCase.h"

namespace velmora::posix {
namespace {

constexpr bool in(char16_t c, char16_t first, char16_t last) {
  return c >= first && c <= last;
}

// Latin Extended-A pairs its letters upper/lower; which of the two is upper case flips at
// 0x0139 and again at 0x014A and 0x0179.
char16_t lowerLatinExtendedA(char16_t c) {
  if (c == 0x0130) return u'i';
  if (c == 0x0178) return 0x00FF;
  const bool bEvenIsUpper = in(c, 0x0100, 0x0137) || in(c, 0x014A, 0x0177);
  const bool bOddIsUpper = in(c, 0x0139, 0x0148) || in(c, 0x0179, 0x017E);
  if (bEvenIsUpper && c % 2 == 0) return static_cast<char16_t>(c + 1);
  if (bOddIsUpper && c % 2 == 1) return static_cast<char16_t>(c + 1);
  return c;
}

char16_t lowerGreek(char16_t c) {
  if (c == 0x0386) return 0x03AC;
  if (in(c, 0x0388, 0x038A)) return static_cast<char16_t>(c + 0x25);
  if (c == 0x038C) return 0x03CC;
  if (in(c, 0x038E, 0x038F)) return static_cast<char16_t>(c + 0x3F);
  if (in(c, 0x0391, 0x03AB) && c != 0x03A2) return static_cast<char16_t>(c + 0x20);
  return c;
}

char16_t lowerCyrillic(char16_t c) {
  if (in(c, 0x0400, 0x040F)) return static_cast<char16_t>(c + 0x50);
  if (in(c, 0x0410, 0x042F)) return static_cast<char16_t>(c + 0x20);
  if ((in(c, 0x0460, 0x0481) || in(c, 0x048A, 0x04BF)) && c % 2 == 0) {
    return static_cast<char16_t>(c + 1);
  }
  return c;
}

}  // namespace

char16_t lowerUnit(char16_t c) {
  if (c < 0x80) return lowerAscii(c);
  if (in(c, 0x00C0, 0x00DE) && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
  if (in(c, 0x0100, 0x017F)) return lowerLatinExtendedA(c);
  if (in(c, 0x0386, 0x03AB)) return lowerGreek(c);
  if (in(c, 0x0400, 0x04BF)) return lowerCyrillic(c);
  if (in(c, 0xFF21, 0xFF3A)) return static_cast<char16_t>(c + 0x20);
  return c;
}

Text lowerText(TextView sText) {
  Text sOut(sText);
  char16_t* const p = sOut.data();
  const std::size_t n = sOut.size();
  // A list's names are lower-cased in one call and are mostly ASCII: a block of eight ASCII
  // units takes a branch-free path that the compiler turns into vector code; a block with
  // anything else is mapped unit by unit, and the next block is tried after it.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    char16_t nAll = 0;
    for (std::size_t k = 0; k < kBlock; ++k) nAll |= p[i + k];
    if (nAll < 0x80) {
      for (std::size_t k = 0; k < kBlock; ++k) {
        const bool bUpper = static_cast<char16_t>(p[i + k] - u'A') < 26;
        p[i + k] = static_cast<char16_t>(p[i + k] + (bUpper ? 0x20 : 0));
      }
    } else {
      for (std::size_t k = 0; k < kBlock; ++k) p[i + k] = lowerUnit(p[i + k]);
    }
  }
  for (; i < n; ++i) p[i] = lowerUnit(p[i]);
  return sOut;
}

}  // namespace velmora::posix
