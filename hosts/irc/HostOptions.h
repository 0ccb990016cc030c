// The command line of velmora-irc.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/common/console/HostCommandLine.h"
#include "hosts/common/console/ServiceOptions.h"
#include "hosts/irc/DccManager.h"
#include "hosts/irc/IrcConnection.h"

namespace velmora::irc {

struct HostOptions {
  ServerSettings server;
  DccSettings dcc;
  hosts::LocalSettings local;  // dcc.receivedFolder is local.receivedFiles()
  std::string sQuery;          // the conversation to start in
  hosts::ServiceSettings service;
};

/// The environment variable that may hold the server password instead of a file.
inline constexpr const char* kPasswordVariable = "VELMORA_IRC_PASSWORD";

/// The options, or an error text for a command line that cannot be used.
using ParsedOptions = hosts::ParsedCommandLine<HostOptions>;
/// pPasswordFromEnvironment is kPasswordVariable's value (or null); --password-file wins.
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const char* pPasswordFromEnvironment = nullptr);

/// The keys of the configuration file (--config).
std::vector<hosts::ConfigKey> configKeys();

std::string usageText();

}  // namespace velmora::irc
