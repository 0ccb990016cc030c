// A compact list of names: one buffer of characters and the end of each name, so that a
// directory of 100,000 entries costs a few allocations, not 100,000, and holds each name once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Text.h"

namespace velmora::platform {

/// Where a name lies in its list's buffer, its length and whether it is a link: all that a list
/// in another order needs of it, so that a walk in that order reads the name straight away.
struct NamePlace {
  std::uint32_t nBegin = 0;
  std::uint16_t nLength = 0;
  bool bLink = false;
};

class NameList {
 public:
  /// No file system holds names longer than a NamePlace can tell; such a name is left out.
  static constexpr std::size_t kMaxUnits = 0xFFFF;

  void add(TextView sName, bool bLink = false) {
    if (sName.size() > kMaxUnits) return;
    m_sChars += sName;
    m_ends.push_back(static_cast<std::uint32_t>(m_sChars.size()));
    m_links.push_back(bLink);
  }
  /// Adds a name written in place, for a platform that decodes names straight into the list:
  /// write(pUnits) puts the name's units, at most nMaxUnits, at pUnits and returns how many,
  /// or nothing to leave the name out.
  template <typename Write>
  void addInPlace(std::size_t nMaxUnits, bool bLink, Write&& write) {
    const std::size_t nBegin = m_sChars.size();
    m_sChars.resize(nBegin + nMaxUnits);
    std::optional<std::size_t> nUnits = write(m_sChars.data() + nBegin);
    if (nUnits > kMaxUnits) nUnits.reset();
    m_sChars.resize(nBegin + nUnits.value_or(0));
    if (!nUnits) return;
    m_ends.push_back(static_cast<std::uint32_t>(m_sChars.size()));
    m_links.push_back(bLink);
  }
  void reserve(std::size_t nNames, std::size_t nChars) {
    m_ends.reserve(nNames);
    m_links.reserve(nNames);
    m_sChars.reserve(nChars);
  }

  /// Gives back reserved room when less than half of it was used.
  void shrinkToFit() {
    if (m_sChars.capacity() > 2 * m_sChars.size()) {
      m_sChars.shrink_to_fit();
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
  NamePlace place(std::size_t i) const {
    const std::uint32_t nBegin = i == 0 ? 0 : m_ends[i - 1];
    return {nBegin, static_cast<std::uint16_t>(m_ends[i] - nBegin), m_links[i]};
  }
  TextView name(const NamePlace& place) const {
    return TextView(m_sChars).substr(place.nBegin, place.nLength);
  }
  /// All names, back to back.
  const Text& chars() const { return m_sChars; }
  TextView slice(const Text& sParallel, std::size_t i) const {
    const std::uint32_t nBegin = i == 0 ? 0 : m_ends[i - 1];
    return TextView(sParallel).substr(nBegin, m_ends[i] - nBegin);
  }

 private:
  Text m_sChars;
  std::vector<std::uint32_t> m_ends;
  std::vector<bool> m_links;
};

}  // namespace velmora::platform
