/*
 * Brings the plug-in up for a console host and reports what it loaded. The folder and native
 * options come first, because both the plug-in and its user interface are built from them; start
 * then fills the published information that pluginLoadedLine formats. runAndWait carries such work
 * to another thread and brings its exception back.
 */
#include "hosts/common/console/ConsolePlugin.h"

#include <future>
#include <stdexcept>

#include "hosts/common/console/ConsoleUi.h"

namespace velmora::hosts {

std::unique_ptr<HostedPlugin> startConsolePlugin(const LocalSettings& local, Console& console,
                                                 plugin::ObjectRef oMessenger,
                                                 PublishInfo& published) {
  const std::filesystem::path pluginFolder = local.stateFolder / "plugin";
  const platform::NativeOptions native =
      consoleNativeOptions(pluginFolder, local.driveFolders, console);
  std::unique_ptr<HostedPlugin> plugin =
      HostedPlugin::create(pluginFolder, native, pluginUiFor(native, console, local.answers));
  std::string sOperation;
  const CallOutcome started = plugin->start(Text(), oMessenger, published, sOperation);
  // Throwing here destroys the plug-in, so a caller never receives one that failed to start.
  if (!started.bSucceeded) {
    throw std::runtime_error("the plug-in failed in " + sOperation + ": " +
                             toUtf8(started.failureText()));
  }
  return plugin;
}

void runAndWait(const std::function<void(std::function<void()>)>& post,
                const std::function<void()>& work) {
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  // Capturing by reference holds because get() below blocks until the work has ended. Called on
  // the very thread that runs queued work, it would wait forever.
  post([&work, &ended] {
    try {
      work();
      ended.set_value();
    } catch (...) {
      ended.set_exception(std::current_exception());
    }
  });
  done.get();
}

std::string pluginLoadedLine(const PublishInfo& published) {
  std::string sCommands;
  for (const PublishedCommand& command : published.commands) {
    sCommands +=
        (sCommands.empty() ? "" : ", ") + toUtf8(command.sName) + ": /" + toUtf8(command.sValue);
  }
  return "*** plug-in \"" + toUtf8(published.sPluginName) + "\" loaded (" + sCommands + ")";
}

}  // namespace velmora::hosts
