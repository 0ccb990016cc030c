// The command line of velmora-irc.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/common/console/HostCommandLine.h"
#include "hosts/irc/DccManager.h"
#include "hosts/irc/IrcConnection.h"

namespace velmora::irc {

struct HostOptions {
  ServerSettings server;
  DccSettings dcc;
  hosts::LocalSettings local;  // dcc.receivedFolder is local.receivedFiles()
  std::string sQuery;          // the conversation to start in
};

/// The options, or an error text for a command line that cannot be used.
using ParsedOptions = hosts::ParsedCommandLine<HostOptions>;
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace velmora::irc
