#include "browse/Confinement.h"

#include "browse/PathRules.h"

namespace velmora::browse {

bool Confinement::admits(const SortedEntries& entries, std::size_t i, TextView sDirectory) const {
  if (!entries.isLink(i) || m_sRoot.empty()) return true;
  return m_services.staysWithin(joinPath(sDirectory, entries.name(i)), Text(m_sRoot));
}

}  // namespace velmora::browse
