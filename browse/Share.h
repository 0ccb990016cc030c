// The share as a contact browses it: the held root (Boundary) and the directory view, with the
// contact's four operations. Every operation is one request: while it runs, the view reads
// through the boundary, and each directory the request meets is named from the root once. A
// request first brings the view back inside the root, reading as much as it needs there: the
// whole current directory for a listing, its subdirectories for a move down, nothing for the
// rest. The local user's own browsing in the configuration window reads the disk by path and
// is not confined; what it read is read again before a contact is shown it.
#pragma once

#include "browse/Boundary.h"
#include "browse/DirectoryView.h"

namespace velmora::browse {

/// The words of a "cd---" answer: "Currently browsing: " and the current directory, after
/// "Directory does not exist", CR LF and "#" when the name was no subdirectory.
inline constexpr TextView kCurrentlyBrowsing = u"Currently browsing: ";
inline constexpr TextView kNoSuchDirectory = u"Directory does not exist";

class Share {
 public:
  /// Serves the root that boundary holds through view, which outlives the share.
  Share(platform::Services& services, Boundary boundary, DirectoryView& view);
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  /// The root as loaded, in the directory list's spelling.
  const Text& root() const { return m_boundary.root(); }

  /// Points both lists at the root, read through the boundary (the switch-on).
  void showRoot();

  /// A "get--" request: answers with the file's "#/dropfile " line, looked up in the file list
  /// as it stood after its last refresh; sText becomes the requested name.
  Text getFile(Text& sText);
  /// A "cd---" request: one level down into a named subdirectory, or up with "..", never above
  /// the root; sText becomes the requested name.
  Text changeDir(Text& sText);
  /// A "dir--" request: the listing of the current directory read afresh, or the listing
  /// file's answer when it is too long for the conversation.
  Text dirList();
  /// Writes the listing file for the lists as they stand and answers with its line.
  Text sendList();

 private:
  class Request;
  /// How much of the current directory a request reads while it settles the view.
  enum class Reading { Nothing, Subdirectories, Everything };
  /// Brings the view back inside before a request is answered: a current directory that is
  /// outside the root or no longer exists gives way to the nearest existing directory above it
  /// inside the root, or the root, and the file list follows. Gives the names of the directory
  /// the view ends in. A root that is gone raises PathNotFound.
  const Names& settle(Request& request, Reading reading);
  /// The names of the file list's directory. The file list is only ever pointed at the root or
  /// at a settled directory; one outside the root follows the directory list.
  const Names& fileListPlace(Request& request, const Names& directory);

  platform::Services& m_services;
  Boundary m_boundary;
  DirectoryView& m_view;
};

}  // namespace velmora::browse
