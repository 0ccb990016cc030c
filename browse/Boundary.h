// The share's boundary: what a contact may be shown and offered. The shared root is opened once
// at switch-on and held; every request resolves its directory or file beneath that held root
// through the platform and reads or checks the very object it opened, so a folder swapped for a
// link, or a root renamed and replaced, leads nowhere outside. The rule of what lies inside is
// written here once:
// - a directory is served when its path lies in the root's tree by its text and it opens
//   beneath the held root; its entries are read from the handle that was opened;
// - a link entry is offered when it leads, at the time of the request, to a directory or a
//   plain file beneath the root;
// - the plug-in's own folder keeps its settings file, the listing file and their temporaries
//   out of every listing and every offer, wherever that folder lies and however it is reached;
// - going up stops where the current directory's cut form is the loaded root's cut form, and
//   nothing leads above the root whatever the settings file says.
// The local user's own browsing in the configuration window is not confined.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "browse/DirectoryView.h"
#include "browse/KeptFiles.h"

namespace velmora::browse {

/// The names that lead from the root to a directory, one path component each.
using Names = std::vector<Text>;

class Boundary final {
 public:
  /// Opens and holds the root. A root that is empty, not a full path ("E:\..." or
  /// "\\host\share...") or not an existing folder raises PathNotFound (or what opening it
  /// raised), as a missing root does.
  Boundary(platform::Services& services, const Text& sRootDir);

  /// The root as loaded, in the directory list's spelling.
  const Text& root() const { return m_sRoot; }
  /// The path that names lead to from the root.
  Text pathOf(const Names& names) const;

  /// The names that lead from the root to sPath, by its text (whole components, without regard
  /// to case); nothing for a path outside the root's tree.
  std::optional<Names> namesBelowRoot(TextView sPath) const;
  /// Where ".." from sPath, which names lead to, leads: its cut form, or sPath itself at the
  /// ceiling, where the cut form is the loaded root's, or where sPath is the root.
  Text parentOf(const Text& sPath, const Names& names) const;

  /// A pass over the directory that names lead to, read from the handle opened beneath the
  /// root; nothing when it is missing or leads outside.
  std::optional<DirectoryPass> read(const Names& names, platform::Entries entries,
                                    platform::FileBatchListener* pListener = nullptr) const;
  /// True when the directory that names lead to opens beneath the root now; nothing is read.
  bool opens(const Names& names) const;

  /// Entry i of a list whose directory names lead to may be shown and offered.
  bool admits(const SortedEntries& entries, std::size_t i, const Names& directory) const;
  /// The file sName of the directory that names lead to may be offered now: a plain file
  /// beneath the root, not a kept file.
  bool offersFile(const Names& directory, TextView sName) const;

 private:
  bool isKeptFile(const platform::ObjectIdentity& folder, TextView sName) const;

  platform::Services& m_services;
  KeptFiles m_keptFiles;
  Text m_sRoot;
  Text m_sLowerRoot;  // compared with every path a request names
  Text m_sCeiling;    // the root's cut form
  std::unique_ptr<platform::DirectoryHandle> m_root;
  std::optional<platform::ObjectIdentity> m_ownFolder;
};

}  // namespace velmora::browse
