#include "browse/NameOrder.h"

#include <algorithm>
#include <numeric>

namespace velmora::browse {
namespace {

// A list entry during the sort: the next four lower-cased units of its name from the depth
// being sorted, packed so that comparing keys compares those units in order, and its index.
struct Keyed {
  std::uint64_t nKey;
  std::uint32_t nIndex;
};

// Below this size a group is sorted by comparing whole names: packing keys costs more.
constexpr std::size_t kSmallGroup = 24;

class Sorter {
 public:
  Sorter(const platform::NameList& names, const Text& sLower) : m_names(names), m_sLower(sLower) {}

  void sort(Keyed* pBegin, Keyed* pEnd, std::size_t nDepth) {
    if (pEnd - pBegin < 2) return;
    if (static_cast<std::size_t>(pEnd - pBegin) <= kSmallGroup) {
      std::sort(pBegin, pEnd,
                [&](const Keyed& a, const Keyed& b) { return less(a.nIndex, b.nIndex, nDepth); });
      return;
    }
    for (Keyed* p = pBegin; p != pEnd; ++p) p->nKey = keyAt(p->nIndex, nDepth);
    std::sort(pBegin, pEnd, [](const Keyed& a, const Keyed& b) { return a.nKey < b.nKey; });
    // Each run of equal keys shares its first nDepth + 4 units; names that end within them
    // are equal in lower case, and the others go on at the next four units.
    for (Keyed* pRun = pBegin; pRun != pEnd;) {
      Keyed* pRunEnd = pRun + 1;
      while (pRunEnd != pEnd && pRunEnd->nKey == pRun->nKey) ++pRunEnd;
      if (pRunEnd - pRun > 1) {
        if ((pRun->nKey & 0xFFFF) == 0) {
          sortBySpelling(pRun, pRunEnd);
        } else {
          sort(pRun, pRunEnd, nDepth + 4);
        }
      }
      pRun = pRunEnd;
    }
  }

 private:
  TextView lower(std::uint32_t i) const { return m_names.slice(m_sLower, i); }

  // Names hold no U+0000 (no file system allows it), so a 0 unit marks the end of a name and
  // sorts before every unit a name can hold.
  std::uint64_t keyAt(std::uint32_t i, std::size_t nDepth) const {
    const TextView s = lower(i);
    std::uint64_t nKey = 0;
    for (std::size_t k = nDepth; k < nDepth + 4; ++k) {
      nKey = (nKey << 16) | (k < s.size() ? s[k] : 0u);
    }
    return nKey;
  }

  bool less(std::uint32_t a, std::uint32_t b, std::size_t nDepth) const {
    const TextView la = lower(a).substr(std::min(nDepth, lower(a).size()));
    const TextView lb = lower(b).substr(std::min(nDepth, lower(b).size()));
    const int nOrder = la.compare(lb);
    return nOrder != 0 ? nOrder < 0 : m_names.name(a) < m_names.name(b);
  }

  void sortBySpelling(Keyed* pBegin, Keyed* pEnd) const {
    std::sort(pBegin, pEnd, [&](const Keyed& a, const Keyed& b) {
      return m_names.name(a.nIndex) < m_names.name(b.nIndex);
    });
  }

  const platform::NameList& m_names;
  const Text& m_sLower;
};

}  // namespace

std::vector<std::uint32_t> sortedOrder(const platform::NameList& names, const Text& sLower) {
  std::vector<Keyed> keyed(names.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i].nIndex = static_cast<std::uint32_t>(i);
  Sorter(names, sLower).sort(keyed.data(), keyed.data() + keyed.size(), 0);
  std::vector<std::uint32_t> order(keyed.size());
  std::transform(keyed.begin(), keyed.end(), order.begin(),
                 [](const Keyed& k) { return k.nIndex; });
  return order;
}

}  // namespace velmora::browse
