// Switching the server on: make sure a root is stored (asking for one in the configuration
// window when there is no settings file), load the root pair and point the directory view at
// the root. The plug-in object marks the server on and says so only once all of that worked.
#pragma once

#include <functional>
#include <memory>

#include "browse/Share.h"
#include "config/ConfigurationWindow.h"
#include "config/RootStore.h"

namespace velmora::commands {

struct SwitchOnResult {
  config::RootPair rootPair;
  /// The root, opened and held, with the view pointed at it.
  std::unique_ptr<browse::Share> share;
  /// The user was asked for a root in the window (there was no settings file).
  bool bAskedForRoot = false;
};

/// Raises, with nothing of the plug-in object changed, when the settings file cannot be read
/// or its root cannot be served: empty, not a full path, not an existing folder.
SwitchOnResult prepareSwitchOn(platform::Services& services,
                               const std::function<config::ConfigurationWindow&()>& form1);

/// "Server Enabled at hh:nn:ss" after loading a stored root; "Server enabled" after asking.
Text switchOnNotice(const SwitchOnResult& result, const platform::LocalTime& now);

}  // namespace velmora::commands
