// A compact list of names: one buffer of characters and the end of each name, so that a
// directory of 100,000 entries costs a few allocations, not 100,000. A platform that decodes
// names may hand their lower-case form along, in a second buffer at the same offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace velmora::platform {

class NameList {
 public:
  void add(TextView sName, bool bLink = false) {
    m_sChars += sName;
    m_ends.push_back(static_cast<std::uint32_t>(m_sChars.size()));
    m_links.push_back(bLink);
    m_sLower.clear();  // names added this way come without their lower-case form
    m_bHasLower = false;
  }
  /// Adds a name written in place with its lower-case form, for a platform that decodes names
  /// straight into the list and lower-cases them on the way, while they are at hand:
  /// write(pUnits, pLower) puts the name's units, at most nMaxUnits, at pUnits and the same
  /// number of lower-cased units at pLower, and returns how many, or nothing to leave the name
  /// out. A list built only this way has its lower-case form (hasLowerCase).
  template <typename Write>
  void addWithLowerCase(std::size_t nMaxUnits, bool bLink, Write&& write) {
    const std::size_t nBegin = m_sChars.size();
    m_sChars.resize(nBegin + nMaxUnits);
    m_sLower.resize(nBegin + nMaxUnits);
    const std::optional<std::size_t> nUnits =
        write(m_sChars.data() + nBegin, m_sLower.data() + nBegin);
    m_sChars.resize(nBegin + nUnits.value_or(0));
    m_sLower.resize(m_sChars.size());
    if (!nUnits) return;
    m_ends.push_back(static_cast<std::uint32_t>(m_sChars.size()));
    m_links.push_back(bLink);
  }
  void reserve(std::size_t nNames, std::size_t nChars) {
    m_ends.reserve(nNames);
    m_links.reserve(nNames);
    m_sChars.reserve(nChars);
    if (m_bHasLower) m_sLower.reserve(nChars);
  }

  /// Gives back reserved room when less than half of it was used.
  void shrinkToFit() {
    if (m_sChars.capacity() > 2 * m_sChars.size()) {
      m_sChars.shrink_to_fit();
      m_sLower.shrink_to_fit();
    }
    if (m_ends.capacity() > 2 * m_ends.size()) {
      m_ends.shrink_to_fit();
      m_links.shrink_to_fit();
    }
  }

  std::size_t size() const { return m_ends.size(); }
  bool empty() const { return m_ends.empty(); }
  TextView name(std::size_t i) const { return slice(m_sChars, i); }
  bool isLink(std::size_t i) const { return m_links[i]; }
  /// All names, back to back; lower-casing it whole lower-cases each name in place.
  const Text& chars() const { return m_sChars; }
  /// True when every name came with its lower-case form (an empty list has it too).
  bool hasLowerCase() const { return m_bHasLower; }
  /// The names lower-cased, back to back like chars(); taken out of the list.
  Text takeLowerCase() {
    m_bHasLower = false;
    return std::move(m_sLower);
  }
  TextView slice(const Text& sParallel, std::size_t i) const {
    const std::uint32_t nBegin = i == 0 ? 0 : m_ends[i - 1];
    return TextView(sParallel).substr(nBegin, m_ends[i] - nBegin);
  }

 private:
  Text m_sChars;
  std::vector<std::uint32_t> m_ends;
  std::vector<bool> m_links;
  Text m_sLower;  // chars() lower-cased, while m_bHasLower
  bool m_bHasLower = true;
};

}  // namespace velmora::platform
