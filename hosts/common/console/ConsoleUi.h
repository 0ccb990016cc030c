// The plug-in's user interface as a console host (velmora-irc, velmora-xmpp) gives it: the
// platform's own console notice and window (the user answers them on standard input) or, for a
// host that runs unattended, answers from the host itself: a notice is printed and counts as
// acknowledged, and the configuration window picks a given folder and presses "Set Directory".
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/PluginFactory.h"
#include "hosts/common/console/Console.h"

namespace velmora::hosts {

struct UnattendedAnswers {
  bool bAcknowledgeNotices = false;
  /// The native folder that the configuration window chooses; empty: the user chooses.
  std::optional<std::string> shareFolder;
  /// The native folder the host serves (--serve), read each time the window is shown: the host
  /// sets it on the plug-in's thread before it types "/xdorvo setdir". Empty: shareFolder.
  std::shared_ptr<std::string> pServeFolder = nullptr;
  /// Where acknowledged notices go, a line at a time, instead of the console (a host with no
  /// console logs them); unset: the console.
  std::function<void(const std::string& sLine)> noticeLines = nullptr;
};

/// The plug-in's services on a console host: its own folder (made when missing), the drive
/// letters it sees, and the console's streams for its notices and window.
platform::NativeOptions consoleNativeOptions(const std::filesystem::path& pluginFolder,
                                             const std::map<char, std::string>& driveFolders,
                                             Console& console);

/// The user interface for a plug-in on options (its drive mapping finds the share folder).
PluginUi pluginUiFor(const platform::NativeOptions& options, Console& console,
                     UnattendedAnswers answers);

/// A configuration window that, each time it is shown, moves its directory list to a folder
/// and presses "Set Directory", as a user would.
std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder);
/// The same with the folder asked for each time it is shown: when there is none, the window is
/// platformSurface, for the user to answer.
std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(
    std::function<std::optional<Text>()> dosFolder,
    std::unique_ptr<platform::FormSurface> platformSurface);

}  // namespace velmora::hosts
