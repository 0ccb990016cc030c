#include "browse/FileRequest.h"

#include "browse/DropFile.h"
#include "browse/PathRules.h"
#include "browse/RequestName.h"

namespace velmora::browse {

Text getFile(DirectoryView& view, const Boundary& boundary, Text& sText,
             platform::Services& services) {
  sText = requestName(sText, 5);
  const Text sWanted = services.toLower(sText);
  const SortedEntries& files = view.files();
  // Names that differ only in case cannot share a Windows directory, so at most one entry
  // matches; where they do share one, the last match in list order stands, as for a scan of
  // every entry. The matches lie together in list order, so a binary search finds them.
  const auto [nFirst, nEnd] = files.findLower(sWanted);
  if (nFirst == nEnd || !boundary.admits(files, nEnd - 1, view.filePath())) {
    return u"Error, file does not exist";
  }
  // The list is as old as its last refresh: check where the file leads now, as it is offered.
  const TextView sEntry = files.name(nEnd - 1);
  const Text sPath = joinPath(view.filePath(), sEntry);
  if (!boundary.offersFile(sPath)) return u"Error, file does not exist";
  Text sAnswer = u"Downloading file '";
  sAnswer += sEntry;
  sAnswer += u"'";
  sAnswer += kCrLf;
  sAnswer += dropFileLine(sPath);
  return sAnswer;
}

}  // namespace velmora::browse
