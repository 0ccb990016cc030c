#include "config/RootStore.h"

#include "browse/PathRules.h"
#include "platform/Error.h"

namespace velmora::config {

Text settingsPath(platform::Services& services) {
  return services.ownFolder() + u"\\maxdir.txt";
}

void storeRootPair(platform::Services& services, const Text& sRoot) {
  Text sLine = browse::cutForm(sRoot);
  sLine += u'|';
  sLine += sRoot;
  sLine += kCrLf;
  services.writeTextFile(settingsPath(services), sLine);
}

RootPair readRootPair(platform::Services& services) {
  const Text sLine = services.readFirstLine(settingsPath(services));
  const std::size_t nFirstBar = sLine.find(u'|');
  if (nFirstBar == Text::npos) throw Error(ErrorNumber::SubscriptOutOfRange);
  const std::size_t nSecondBar = sLine.find(u'|', nFirstBar + 1);
  return RootPair{sLine.substr(0, nFirstBar),
                  sLine.substr(nFirstBar + 1,
                               nSecondBar == Text::npos ? Text::npos : nSecondBar - nFirstBar - 1)};
}

}  // namespace velmora::config
