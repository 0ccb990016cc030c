// The plug-in's user interface as this host gives it: the platform's own console notice and
// window (the user answers them on standard input) or, for a host that runs unattended, answers
// from the host itself: a notice is printed and counts as acknowledged, and the configuration
// window picks a given folder and presses "Set Directory".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hosts/common/PluginFactory.h"
#include "hosts/irc/Console.h"

namespace velmora::irc {

struct UnattendedAnswers {
  bool bAcknowledgeNotices = false;
  /// The native folder that the configuration window chooses; empty: the user chooses.
  std::optional<std::string> shareFolder;
};

/// The user interface for a plug-in on options (its drive mapping finds the share folder).
hosts::PluginUi pluginUiFor(const platform::NativeOptions& options, Console& console,
                            UnattendedAnswers answers);

/// A configuration window that, each time it is shown, moves its directory list to a folder
/// and presses "Set Directory", as a user would.
std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder);

}  // namespace velmora::irc
