#include "browse/Navigation.h"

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
  // The caller has just read the directory list afresh (ServedRequest). The file list is
  // pointed at the resulting directory below, which takes that fresh pass; reading its own
  // directory first would be a wasted pass.
  sText = requestName(sText, 4);

  bool bFound = true;
  const Text sCurrent = view.directoryPath();
  if (sText == u"..") {
    const Text sParent = boundary.parentOf(sCurrent);
    if (sParent != sCurrent) view.tryDirectoryPath(sParent);  // gone meanwhile: stay
  } else {
    // Every entry is "current path, backslash, name" with the same prefix as the wanted path,
    // so comparing the lower-cased names compares the lower-cased full paths. The path is
    // spelled as requested, and a name can match more than one entry without regard to case
    // ("K" and "k" side by side), so what counts is where that spelling leads when the view
    // opens it beneath the root, not only the entry that matched.
    const SortedEntries& entries = view.subdirectories();
    const std::size_t i = findSubdirectory(entries, services.toLower(sText));
    bFound = i != TextView::npos && boundary.admits(entries, i, sCurrent) &&
             view.tryDirectoryPath(joinPath(sCurrent, sText));
  }

  Text sAnswer = bFound ? Text() : Text(u"Directory does not exist") + Text(kCrLf) + u"#";
  sAnswer += u"Currently browsing: ";
  sAnswer += view.directoryPath();
  view.setFilePath(view.directoryPath());
  return sAnswer;
}

}  // namespace velmora::browse
