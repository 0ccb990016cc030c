// The plug-in as a console host starts it: in the state folder's "plugin" folder, with the
// drive letters and the unattended answers of the command line, then Initialize and the
// published information; and the line that tells the user what was loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hosts/common/HostedPlugin.h"
#include "hosts/common/console/Console.h"
#include "hosts/common/console/HostCommandLine.h"

namespace velmora::hosts {

/// Creates and starts the plug-in; published receives its name and commands. Raises an
/// exception naming what failed. Runs on the thread the plug-in will run on.
std::unique_ptr<HostedPlugin> startConsolePlugin(const LocalSettings& local, Console& console,
                                                 plugin::ObjectRef oMessenger,
                                                 PublishInfo& published);

/// Runs work on the thread that post hands it to and waits for it to end; what it raises is
/// raised here. The plug-in is started so on its own thread.
void runAndWait(const std::function<void(std::function<void()>)>& post,
                const std::function<void()>& work);

/// "*** plug-in "NAME" loaded (caption: /command, ...)".
std::string pluginLoadedLine(const PublishInfo& published);

}  // namespace velmora::hosts
