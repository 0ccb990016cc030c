// The command line of velmora-irc.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/irc/DccManager.h"
#include "hosts/irc/HostServices.h"
#include "hosts/irc/IrcConnection.h"

namespace velmora::irc {

struct HostOptions {
  ServerSettings server;
  DccSettings dcc;
  std::filesystem::path stateFolder;  // the plug-in's folder and received files live here
  std::map<char, std::string> driveFolders;
  UnattendedAnswers answers;
  std::string sQuery;  // the conversation to start in
};

/// The options, or an error text for a command line that cannot be used.
struct ParsedOptions {
  std::optional<HostOptions> options;
  std::string sError;
  bool bHelp = false;
};
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace velmora::irc
