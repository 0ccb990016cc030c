#include "config/RootStore.h"

#include "browse/Boundary.h"
#include "browse/PathRules.h"
#include "platform/Error.h"

namespace velmora::config {
namespace {

// Removes what a write of a kept file left beside it when the process died before the write
// was done ("maxdir.txt.Ab12Cd" and the like); the kept files themselves stay.
void removeLeftTemporaries(platform::Services& services) {
  const Text sOwnFolder = services.ownFolder();
  const platform::DirectoryContents contents = services.readDirectory(sOwnFolder);
  for (std::size_t i = 0; i < contents.files.size(); ++i) {
    const TextView sName = contents.files.name(i);
    if (browse::isKeptFileTemporary(services.toLower(Text(sName)))) {
      services.removeFile(browse::joinPath(sOwnFolder, sName));
    }
  }
}

}  // namespace

Text settingsPath(platform::Services& services) {
  return services.ownFolder() + u"\\" + Text(browse::kSettingsFileName);
}

void storeRootPair(platform::Services& services, const Text& sRoot) {
  removeLeftTemporaries(services);
  Text sLine = browse::cutForm(sRoot);
  sLine += u'|';
  sLine += sRoot;
  sLine += kCrLf;
  services.writeTextFile(settingsPath(services), sLine);
}

RootPair readRootPair(platform::Services& services) {
  Text sLine = services.readFirstLine(settingsPath(services));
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
