// The platform's lower-casing of file names as a table of every UTF-16 unit, filled by one call
// of the services: both platforms lower-case unit for unit, so a name's lower-case form is its
// units looked up one by one. The view therefore holds each name once, as the disk spells it,
// and lower-cases it where it compares.
#pragma once

#include <vector>

#include "platform/Services.h"

namespace velmora::browse {

class LowerCaseTable {
 public:
  explicit LowerCaseTable(platform::Services& services);

  char16_t operator()(char16_t c) const { return m_units[c]; }
  Text lower(TextView sText) const;
  /// Orders lower(sName) against sLower, which is lower-cased already, as TextView::compare
  /// orders two texts (unit by unit, a text before the longer ones it begins).
  int compareLower(TextView sName, TextView sLower) const;

 private:
  std::vector<char16_t> m_units;  // 65,536 units, 128 KiB
};

}  // namespace velmora::browse
