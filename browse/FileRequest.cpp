#include "browse/FileRequest.h"

#include "browse/PathRules.h"
#include "browse/RequestName.h"

namespace velmora::browse {

Text getFile(DirectoryView& view, const Confinement& confinement, Text& sText,
             platform::Services& services) {
  sText = requestName(sText, 5);
  const Text sWanted = services.toLower(sText);
  const SortedEntries& files = view.files();
  // Names that differ only in case cannot share a directory, so at most one entry matches;
  // the scan still runs to the end and the last match would stand.
  std::size_t nMatch = files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files.lowerName(i) == sWanted) nMatch = i;
  }
  if (nMatch == files.size() || !confinement.admits(files, nMatch, view.filePath())) {
    return u"Error, file does not exist";
  }
  // The list is as old as its last refresh: check where the file leads now, as it is offered.
  const TextView sEntry = files.name(nMatch);
  const Text sPath = joinPath(view.filePath(), sEntry);
  if (!confinement.admitsPath(sPath)) return u"Error, file does not exist";
  Text sAnswer = u"Downloading file '";
  sAnswer += sEntry;
  sAnswer += u"'";
  sAnswer += kCrLf;
  sAnswer += u"#/dropfile ";
  sAnswer += sPath;
  return sAnswer;
}

}  // namespace velmora::browse
