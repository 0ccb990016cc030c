// Creates a plug-in object by its programmatic identifier (plugin::kProgId): on POSIX the
// portable server on the native services, on Windows the COM server. The host hands over what
// the plug-in's user interface should reach in it. Hosts make their plug-ins through
// HostedPlugin::create, which calls this.
#pragma once

#include <functional>
#include <memory>

#include <filesystem>

#include "platform/Form.h"
#include "platform/NativePlatform.h"
#include "plugin/Automation.h"

namespace velmora::hosts {

struct PluginUi {
  /// A notice of the plug-in, modal. platformNotice shows it the platform's own way (the
  /// console box that waits for Enter); the host calls it, or shows and acknowledges the notice
  /// itself. Null: the platform's own way.
  std::function<void(const Text& sText, const std::function<void()>& platformNotice)> notice;
  /// The configuration window's surface: the host may wrap the platform's own or replace it.
  /// Null: the platform's own.
  std::function<std::unique_ptr<platform::FormSurface>(
      std::unique_ptr<platform::FormSurface> platformSurface)>
      formSurface;
  /// The clock the plug-in reads. Null: the system's.
  std::function<platform::LocalTime()> clock;
};

/// The object for a plug-in folder and the services' options (its own folder as a DOS path, the
/// drive letters it sees). Raises an Error when no object can be made.
std::unique_ptr<plugin::AutomationObject> createPlugin(const std::filesystem::path& pluginFolder,
                                                       const platform::NativeOptions& options,
                                                       PluginUi ui);

}  // namespace velmora::hosts
