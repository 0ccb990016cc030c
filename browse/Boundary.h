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

namespace velmora::browse {

/// The files the plug-in keeps in its own folder.
inline constexpr TextView kSettingsFileName = u"maxdir.txt";
inline constexpr TextView kListingFileName = u"TempList.txt";

/// True for a lower-cased name that is one of the kept files or a temporary of one (the name,
/// a dot and anything: what the platforms write beside a file before it takes its place).
bool isKeptFileName(TextView sLowerName);
/// True for a lower-cased name of a temporary only.
bool isKeptFileTemporary(TextView sLowerName);

class Boundary final : public DirectorySource {
 public:
  /// Opens and holds the root. A root that is empty, not a full path ("E:\..." or
  /// "\\host\share...") or not an existing folder raises PathNotFound (or what opening it
  /// raised), as a missing root does.
  Boundary(platform::Services& services, const Text& sRootDir);

  /// The root as loaded, in the directory list's spelling.
  const Text& root() const { return m_sRoot; }

  /// The names that lead from the root to sPath, by its text (whole components, without regard
  /// to case); nothing for a path outside the root's tree.
  std::optional<std::vector<Text>> namesBelowRoot(TextView sPath) const;
  /// Where ".." from sPath leads: its cut form, or sPath itself at the ceiling, where the cut
  /// form is the loaded root's, or where the cut form would lie outside the root's tree.
  Text parentOf(const Text& sPath) const;

  /// A pass over the directory at sPath, read from the handle opened beneath the root; nothing
  /// when it is outside, missing or leads outside.
  std::optional<DirectoryPass> read(const Text& sPath, platform::Entries entries) override;
  /// True when the directory at sPath opens beneath the root now; nothing is read.
  bool opens(const Text& sPath) override;

  /// Entry i of a list whose directory is sDirectory may be shown and offered.
  bool admits(const SortedEntries& entries, std::size_t i, TextView sDirectory) const;
  /// The file at sPath may be offered now: a plain file beneath the root, not a kept file.
  bool offersFile(TextView sPath) const;

  /// Brings the view back inside before a request is answered: a current directory that is
  /// outside the root or no longer exists gives way to the nearest existing directory above
  /// it inside the root, or the root, and the file list follows. With a refresh the directory
  /// list is read afresh on the way: every entry for a listing, the subdirectories alone for a
  /// directory change that looks a name up among them; without one the current directory is
  /// only opened. A root that is gone raises PathNotFound.
  enum class Refresh { None, Subdirectories, All };
  void settle(DirectoryView& view, Refresh refresh) const;

 private:
  bool isKeptFile(const platform::ObjectIdentity& folder, TextView sName) const;
  Text pathOf(const std::vector<Text>& names) const;

  platform::Services& m_services;
  Text m_sRoot;
  Text m_sLowerRoot;  // compared with every path a request names
  Text m_sCeiling;    // the root's cut form
  std::unique_ptr<platform::DirectoryHandle> m_root;
  std::optional<platform::ObjectIdentity> m_ownFolder;
};

/// A contact's request: the view reads through the boundary while it lasts and starts inside.
class ServedRequest {
 public:
  /// Fresh: the directory list is read afresh first (a listing). ByTheRequest: the request
  /// settles the view itself, once it knows how much it reads (a directory change).
  enum class Start { AsItStands, Fresh, ByTheRequest };
  ServedRequest(DirectoryView& view, Boundary& boundary, Start start)
      : m_reading(view, boundary), m_boundary(boundary) {
    if (start == Start::ByTheRequest) return;
    boundary.settle(view, start == Start::Fresh ? Boundary::Refresh::All : Boundary::Refresh::None);
  }
  const Boundary& boundary() const { return m_boundary; }

 private:
  DirectoryView::ReadingThrough m_reading;
  Boundary& m_boundary;
};

}  // namespace velmora::browse
