// The command line of velmora-xmpp, and the password it reads from a file of the user's or
// from the environment (never from the command line, where every user of the machine sees it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/console/HostCommandLine.h"
#include "hosts/common/console/ServiceOptions.h"
#include "hosts/xmpp/Http.h"
#include "hosts/xmpp/jingle/JingleSettings.h"

namespace velmora::xmpp {

struct ServerSettings {
  std::string sJid;       // the account, "user@domain"
  std::string sPassword;  // kept out of every message and log
  std::string sHost;      // empty: the domain's own service records
  std::uint16_t nPort = 0;
  bool bDirectTls = false;  // TLS from the first byte instead of STARTTLS
  std::string sCaFile;      // trusted beside the system's certificates
};

struct HostOptions {
  ServerSettings server;
  HttpSettings http;  // its limits are a copy of local's
  hosts::LocalSettings local;
  bool bAnyone = false;
  std::string sChat;  // the conversation to start in
  jingle::JingleSettings jingle;
  hosts::ServiceSettings service;
};

using ParsedOptions = hosts::ParsedCommandLine<HostOptions>;

/// The environment variable that may hold the password instead of a file.
inline constexpr const char* kPasswordVariable = "VELMORA_XMPP_PASSWORD";

/// Parses the arguments and reads the password; pPasswordFromEnvironment is the variable's
/// value (or null).
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const char* pPasswordFromEnvironment);

/// The first line of a password file that only its owner may read (hosts::readSecretFile).
using hosts::readPasswordFile;

/// The keys of the configuration file (--config).
std::vector<hosts::ConfigKey> configKeys();

std::string usageText();

}  // namespace velmora::xmpp
