// Which entries a remote contact may be offered. A symbolic link or junction inside the share is
// offered only when its target stays inside the shared root, so nobody who can write into a
// shared folder can plant a link to the sharing user's private files. The same holds for what
// is offered by path: the current directory and a requested file are checked where they lead
// at the time of the request, so a folder or file swapped for such a link after it was listed
// or entered leads nowhere outside either. Plain entries of a directory that stays inside are
// always offered; without a root (never switched on) nothing is confined. A directory outside
// the root's tree by its very text can only have been reached by the local user's own browsing
// in the configuration window, which is not confined.
#pragma once

#include "browse/DirectoryView.h"

namespace velmora::browse {

class Confinement {
 public:
  Confinement(platform::Services& services, TextView sRoot)
      : m_services(services), m_sRoot(sRoot) {}

  /// Entry i of a list whose directory is sDirectory.
  bool admits(const SortedEntries& entries, std::size_t i, TextView sDirectory) const;
  /// Entry i of a list whose directory has been admitted (admitsPath) already: a plain entry,
  /// or a link whose target stays inside. A whole list is checked this way, its directory once.
  bool admitsInAdmitted(const SortedEntries& entries, std::size_t i, TextView sDirectory) const;
  /// A directory or file about to be entered or offered by its full path.
  bool admitsPath(TextView sPath) const;

 private:
  bool liesInRootTreeByText(TextView sPath) const;

  platform::Services& m_services;
  TextView m_sRoot;
  // The last path checked: a listing asks for the same directory once per entry.
  mutable Text m_sCheckedPath;
  mutable bool m_bCheckedAdmitted = false;
  mutable bool m_bHasChecked = false;
};

}  // namespace velmora::browse
