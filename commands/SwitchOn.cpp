#include "commands/SwitchOn.h"

#include "config/MPPluginConst.h"

namespace velmora::commands {

SwitchOnResult prepareSwitchOn(platform::Services& services,
                               const std::function<config::ConfigurationWindow&()>& form1) {
  SwitchOnResult result;
  if (!config::FileExists(services, config::settingsPath(services))) {
    form1().showModal();
    result.bAskedForRoot = true;
  }
  result.rootPair = config::readRootPair(services);
  result.boundary = std::make_unique<browse::Boundary>(services, result.rootPair.sRootDir);

  browse::DirectoryView& view = form1().view();
  const browse::DirectoryView::ReadingThrough reading(view, *result.boundary);
  // The lists read for the local user are let go before the root is read through the
  // boundary, so that two passes of a big root are never held at once.
  view.readAgainWhenNeeded();
  view.setDirectoryPath(result.boundary->root());
  view.setFilePath(view.directoryPath());
  return result;
}

Text switchOnNotice(const SwitchOnResult& result, const platform::LocalTime& now) {
  return result.bAskedForRoot ? Text(u"Server enabled")
                              : u"Server Enabled at " + platform::formatTimeOfDay(now);
}

}  // namespace velmora::commands
