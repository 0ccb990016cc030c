/*
 * Decides whether a path or a list entry may be offered by comparing it with the root as text and
 * asking the platform where it leads. The root is held as a view, so its text must outlive the
 * object.
 */
#include "browse/Confinement.h"

#include "browse/PathRules.h"

namespace velmora::browse {

bool Confinement::admits(const SortedEntries& entries, std::size_t i, TextView sDirectory) const {
  return admitsPath(sDirectory) && admitsInAdmitted(entries, i, sDirectory);
}

bool Confinement::admitsInAdmitted(const SortedEntries& entries, std::size_t i,
                                   TextView sDirectory) const {
  if (m_sRoot.empty() || !entries.isLink(i)) return true;
  return m_services.staysWithin(joinPath(sDirectory, entries.name(i)), Text(m_sRoot));
}

bool Confinement::admitsPath(TextView sPath) const {
  if (m_sRoot.empty()) return true;
  // The last answer is reused until another path is asked about, so checking a long list costs one
  // platform call for its directory.
  if (m_bHasChecked && m_sCheckedPath == sPath) return m_bCheckedAdmitted;
  m_sCheckedPath = Text(sPath);
  // The text test comes first: a path outside the root's tree is admitted without asking the
  // platform.
  m_bCheckedAdmitted =
      !liesInRootTreeByText(sPath) || m_services.staysWithin(m_sCheckedPath, Text(m_sRoot));
  m_bHasChecked = true;
  return m_bCheckedAdmitted;
}

bool Confinement::liesInRootTreeByText(TextView sPath) const {
  const Text sLowerPath = m_services.toLower(Text(sPath));
  const Text sLowerRoot = m_services.toLower(normalizedDirectory(m_sRoot));
  if (!sLowerPath.starts_with(sLowerRoot)) return false;
  // "E:\Share" holds "E:\Share" and "E:\Share\A", not "E:\Shared"; a drive root holds all.
  return sLowerPath.size() == sLowerRoot.size() || sLowerRoot.back() == u'\\' ||
         sLowerPath[sLowerRoot.size()] == u'\\';
}

}  // namespace velmora::browse
