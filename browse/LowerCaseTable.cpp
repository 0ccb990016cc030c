/*
 * Has the services lower-case every UTF-16 unit once, then converts and compares names by lookup
 * alone, without calling them again.
 */
#include "browse/LowerCaseTable.h"

#include <algorithm>

namespace velmora::browse {

LowerCaseTable::LowerCaseTable(platform::Services& services) {
  constexpr std::size_t kUnits = std::size_t{1} << 16;
  Text sEvery(kUnits, u'\0');
  for (std::size_t c = 0; c < kUnits; ++c) sEvery[c] = static_cast<char16_t>(c);
  const Text sLower = services.toLower(sEvery);
  m_units.assign(sLower.begin(), sLower.end());
  m_units.resize(kUnits);  // a lower-casing that gave fewer units leaves the rest as they are
  for (std::size_t c = sLower.size(); c < kUnits; ++c) m_units[c] = static_cast<char16_t>(c);
}

Text LowerCaseTable::lower(TextView sText) const {
  Text sOut(sText);
  // A 16-bit unit cannot exceed the table's 65,536 entries, so the index needs no check.
  for (char16_t& c : sOut) c = m_units[c];
  return sOut;
}

int LowerCaseTable::compareLower(TextView sName, TextView sLower) const {
  const std::size_t n = std::min(sName.size(), sLower.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = m_units[sName[i]];
    if (c != sLower[i]) return c < sLower[i] ? -1 : 1;
  }
  // Reached when one text begins the other: "AB" against "abc" agrees for two units, then gives
  // -1.
  if (sName.size() == sLower.size()) return 0;
  return sName.size() < sLower.size() ? -1 : 1;
}

}  // namespace velmora::browse
