/*
 * Gathers what a switch-on needs into a result for the caller: the root pair from the settings
 * file and a share opened on it.
 */
#include "commands/SwitchOn.h"

#include "browse/KeptFiles.h"
#include "config/MPPluginConst.h"

namespace velmora::commands {

SwitchOnResult prepareSwitchOn(platform::Services& services,
                               const std::function<config::ConfigurationWindow&()>& form1) {
  SwitchOnResult result;
  if (!config::FileExists(services, browse::settingsPath(services.ownFolder()))) {
    form1().showModal();
    result.bAskedForRoot = true;
  }
  // Read only after the window has closed, so that a root the user has just stored there is the
  // one loaded.
  result.rootPair = config::readRootPair(services);
  browse::Boundary boundary(services, result.rootPair.sRootDir);
  result.share = std::make_unique<browse::Share>(services, std::move(boundary), form1().view());
  result.share->showRoot();
  return result;
}

Text switchOnNotice(const SwitchOnResult& result, const platform::LocalTime& now) {
  return result.bAskedForRoot ? Text(u"Server enabled")
                              : u"Server Enabled at " + platform::formatTimeOfDay(now);
}

}  // namespace velmora::commands
