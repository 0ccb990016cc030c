#include "browse/Navigation.h"

#include "browse/PathRules.h"
#include "browse/RequestName.h"

namespace velmora::browse {
namespace {

// Where ".." leads from sPath: its cut form, or sPath itself where there is nowhere to go (a
// path of two characters or fewer, no backslash past the first two characters, or the root).
Text parentWithin(const Text& sPath, TextView sRootParent) {
  if (sPath.size() <= 2) return sPath;
  const std::size_t k = lastCutPosition(sPath);
  if (k == TextView::npos || k == 1) return sPath;
  Text sCut = sPath.substr(0, k);
  return sCut == sRootParent ? sPath : normalizedDirectory(sCut);
}

// The first subdirectory in list order that sName names, by case-insensitive comparison;
// npos when none does.
std::size_t findSubdirectory(const SortedEntries& entries, const Text& sLowerName) {
  const auto [nFirst, nEnd] = entries.findLower(sLowerName);
  return nFirst == nEnd ? TextView::npos : nFirst;
}

}  // namespace

Text changeDir(DirectoryView& view, const Confinement& confinement, TextView sRootParent,
               Text& sText, platform::Services& services) {
  // The file list is pointed at the resulting directory below, which takes the fresh pass of
  // the directory list; reading its own directory first would be a wasted pass.
  view.refreshDirectoryList();
  sText = requestName(sText, 4);

  bool bFound = true;
  const Text sCurrent = view.directoryPath();
  if (sText == u"..") {
    const Text sParent = parentWithin(sCurrent, sRootParent);
    if (sParent != sCurrent) view.setDirectoryPath(sParent);
  } else {
    // Every entry is "current path, backslash, name" with the same prefix as the wanted path,
    // so comparing the lower-cased names compares the lower-cased full paths. The path is
    // spelled as requested, and a name can match more than one entry without regard to case
    // ("K" and "k" side by side), so the check is on where that spelling leads, not only on
    // the entry that matched.
    const SortedEntries& entries = view.subdirectories();
    const std::size_t i = findSubdirectory(entries, services.toLower(sText));
    const Text sWanted = joinPath(sCurrent, sText);
    bFound = i != TextView::npos && confinement.admits(entries, i, sCurrent) &&
             confinement.admitsPath(sWanted);
    if (bFound) view.setDirectoryPath(sWanted);
  }

  Text sAnswer = bFound ? Text() : Text(u"Directory does not exist") + Text(kCrLf) + u"#";
  sAnswer += u"Currently browsing: ";
  sAnswer += view.directoryPath();
  view.setFilePath(view.directoryPath());
  return sAnswer;
}

}  // namespace velmora::browse
