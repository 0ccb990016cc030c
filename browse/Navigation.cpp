#include "browse/Navigation.h"

#include <utility>

#include "browse/PathRules.h"
#include "browse/RequestName.h"

namespace velmora::browse {
namespace {

// The first subdirectory in list order that sName names, by case-insensitive comparison;
// npos when none does.
std::size_t findSubdirectory(const SortedEntries& entries, const Text& sLowerName) {
  const auto [nFirst, nEnd] = entries.findLower(sLowerName);
  return nFirst == nEnd ? TextView::npos : nFirst;
}

}  // namespace

Text changeDir(DirectoryView& view, const Boundary& boundary, Text& sText,
               platform::Services& services) {
  // The view is brought inside before anything else. Only a name to look up reads the current
  // directory on the way, once; going up reads nothing.
  Text sName = requestName(sText, 4);
  const bool bUp = sName == u"..";
  boundary.settle(view, bUp ? Boundary::Refresh::None : Boundary::Refresh::Subdirectories);
  sText = std::move(sName);

  bool bFound = true;
  if (bUp) {
    // Going up is decided by the path's text alone, so nothing is read here. The directory
    // the view ends in, and the file list that follows it, are read when a request first
    // needs them, and then show the disk as it is at that time.
    const Text sCurrent = view.directoryPath();
    const Text sParent = boundary.parentOf(sCurrent);
    if (sParent == sCurrent || !view.tryMoveTo(sParent)) view.readAgainWhenNeeded();
  } else {
    // The name is looked up in the current directory as it is now: the pass above read its
    // subdirectories (the names of its files are not decoded), and found it gone if it was.
    // The file list that follows the view is read when a request first needs it.
    const Text sCurrent = view.directoryPath();
    // Every entry is "current path, backslash, name" with the same prefix as the wanted path,
    // so comparing the lower-cased names compares the lower-cased full paths. The path is
    // spelled as requested, and a name can match more than one entry without regard to case
    // ("K" and "k" side by side), so what counts is where that spelling leads when the view
    // opens it beneath the root, not only the entry that matched. The new directory is only
    // opened here; it is read when a request first needs its entries.
    const SortedEntries& entries = view.subdirectories();
    const std::size_t i = findSubdirectory(entries, services.toLower(sText));
    bFound = i != TextView::npos && boundary.admits(entries, i, sCurrent) &&
             view.tryMoveTo(joinPath(sCurrent, sText));
  }

  Text sAnswer = bFound ? Text() : Text(u"Directory does not exist") + Text(kCrLf) + u"#";
  sAnswer += u"Currently browsing: ";
  sAnswer += view.directoryPath();
  view.followDirectoryList();
  return sAnswer;
}

}  // namespace velmora::browse
