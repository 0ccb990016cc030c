#include "config/RootStore.h"

#include "browse/KeptFiles.h"
#include "platform/Error.h"
#include "platform/PathRules.h"

namespace velmora::config {
namespace {

// Removes what a write of a kept file left beside it when the process died before the write
// was done ("maxdir.txt.Ab12Cd" and the like); the kept files themselves stay.
void removeLeftTemporaries(platform::Services& services) {
  const Text sOwnFolder = services.ownFolder();
  const platform::DirectoryContents contents = services.readDirectory(sOwnFolder);
  const browse::KeptFiles keptFiles(services);
  for (std::size_t i = 0; i < contents.files.size(); ++i) {
    const TextView sName = contents.files.name(i);
    if (keptFiles.isTemporary(services.toLower(Text(sName)))) {
      services.removeFile(platform::joinPath(sOwnFolder, sName));
    }
  }
}

}  // namespace

void storeRootPair(platform::Services& services, const Text& sRoot) {
  removeLeftTemporaries(services);
  Text sLine = platform::cutForm(sRoot);
  sLine += u'|';
  sLine += sRoot;
  sLine += kCrLf;
  services.writeTextFile(browse::settingsPath(services.ownFolder()), sLine);
}

RootPair readRootPair(platform::Services& services) {
  Text sLine = services.readFirstLine(browse::settingsPath(services.ownFolder()));
  // An editor may have put a byte-order mark before the line.
  if (sLine.starts_with(u'\xFEFF')) sLine.erase(0, 1);
  const std::size_t nFirstBar = sLine.find(u'|');
  if (nFirstBar == Text::npos) throw Error(ErrorNumber::SubscriptOutOfRange);
  const std::size_t nSecondBar = sLine.find(u'|', nFirstBar + 1);
  return RootPair{sLine.substr(0, nFirstBar),
                  sLine.substr(nFirstBar + 1,
                               nSecondBar == Text::npos ? Text::npos : nSecondBar - nFirstBar - 1)};
}

}  // namespace velmora::config
