// Creates a participant's plug-in object by its programmatic identifier "Project1.Velmora":
// on POSIX the portable server on the native services, on Windows the COM server. The host
// hands over what the plug-in's user interface should reach in it.
#pragma once

#include <functional>
#include <memory>

#include "hosts/common/Participant.h"
#include "platform/Form.h"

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

/// Raises an Error when no object can be made.
std::unique_ptr<plugin::AutomationObject> createPlugin(const ParticipantPlace& place, PluginUi ui);

}  // namespace velmora::hosts
