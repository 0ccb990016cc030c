// Which entries a remote contact may be offered. A symbolic link or junction inside the share is
// offered only when its target stays inside the shared root, so nobody who can write into a
// shared folder can plant a link to the sharing user's private files. Plain entries are always
// offered; without a root (never switched on) nothing is confined.
#pragma once

#include "browse/DirectoryView.h"

namespace velmora::browse {

class Confinement {
 public:
  Confinement(platform::Services& services, TextView sRoot)
      : m_services(services), m_sRoot(sRoot) {}

  /// Entry i of a list whose directory is sDirectory.
  bool admits(const SortedEntries& entries, std::size_t i, TextView sDirectory) const;

 private:
  platform::Services& m_services;
  TextView m_sRoot;
};

}  // namespace velmora::browse
