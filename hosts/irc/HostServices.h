// The plug-in's services as this host gives them: the native ones, with the notices and the
// configuration window either left to the console (the user answers them on standard input) or,
// for a host that runs unattended, answered by the host itself: a notice is printed and counts
// as acknowledged, and the configuration window picks a given folder and presses
// "Set Directory".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hosts/irc/Console.h"
#include "platform/ForwardingServices.h"
#include "platform/NativePlatform.h"

namespace velmora::irc {

struct UnattendedAnswers {
  bool bAcknowledgeNotices = false;
  /// The native folder that the configuration window chooses; empty: the user chooses.
  std::optional<std::string> shareFolder;
};

class HostServices final : public platform::ForwardingServices {
 public:
  HostServices(const platform::NativeOptions& options, Console& console, UnattendedAnswers answers);

  void showNotice(const Text& sText) override;
  std::unique_ptr<platform::FormSurface> createFormSurface() override;

 private:
  platform::NativeOptions m_options;
  Console& m_console;
  UnattendedAnswers m_answers;
};

/// A configuration window that, each time it is shown, moves its directory list to a folder
/// and presses "Set Directory", as a user would.
std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder);

}  // namespace velmora::irc
