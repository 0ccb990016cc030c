// The options that let a network host run as a service: the configuration file (--config) read
// before the command line, the folder shared from the start (--serve, the key "share"), the log's
// level, and the keys of the options about this machine. Both network hosts take them alike.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/console/ConfigFile.h"
#include "hosts/common/console/HostCommandLine.h"
#include "hosts/common/console/Log.h"

namespace velmora::hosts {

struct ServiceSettings {
  /// The folder the server is switched on at when the host starts; nothing: switched on by hand.
  std::optional<std::filesystem::path> serveFolder;
  LogLevel logLevel = LogLevel::Info;
};

/// --serve DIR and --log-level LEVEL, for a host's table of options.
std::vector<CommandLineOption> serviceOptions(ServiceSettings& settings);
/// Their lines of --help, and --config's.
std::string serviceOptionsUsage();

/// The configuration keys of the options about this machine, --serve and --log-level; a host
/// adds the keys of its own options.
std::vector<ConfigKey> localConfigKeys();

/// The key of --serve: "share", as a user calls the folder.
inline constexpr std::string_view kShareKey = "share";

/// A host's whole argument list (the configuration file's, then the command line's) and the
/// file it came from, for reloading.
struct HostArguments {
  ConfigArguments arguments;
  std::optional<std::filesystem::path> configFile;
};
/// Raises ConfigError as argumentsWithConfigFile does. pCredentialsDirectory as there.
HostArguments readHostArguments(const std::vector<std::string>& commandLine,
                                const std::vector<ConfigKey>& keys,
                                const char* pCredentialsDirectory);

/// A password from its file (readSecretFile as a "password file", the service manager's
/// credentials directory from the environment). Raises SecretFileError.
std::string readPasswordFile(const std::filesystem::path& path);

/// sError, led by where the argument at nArgument came from when that was the file ("FILE line
/// 3: bad --nick x").
std::string errorWithOrigin(const ConfigArguments& arguments, std::optional<std::size_t> nArgument,
                            const std::string& sError);

/// A host's options from its configuration file and command line: parse reads the whole
/// argument list; an error names the file's line where the faulty option came from. The file
/// read goes to pConfigFile, for reloading.
template <typename Options>
ParsedCommandLine<Options> parseWithConfigFile(
    const std::vector<std::string>& commandLine, const std::vector<ConfigKey>& keys,
    const std::function<ParsedCommandLine<Options>(const std::vector<std::string>&)>& parse,
    std::optional<std::filesystem::path>* pConfigFile) {
  ParsedCommandLine<Options> parsed;
  try {
    const HostArguments host =
        readHostArguments(commandLine, keys, std::getenv("CREDENTIALS_DIRECTORY"));
    if (pConfigFile) *pConfigFile = host.configFile;
    parsed = parse(host.arguments.args);
    if (!parsed.sError.empty()) {
      parsed.sError = errorWithOrigin(host.arguments, parsed.nFailedArgument, parsed.sError);
    }
  } catch (const ConfigError& error) {
    parsed.sError = error.what();
  }
  return parsed;
}

}  // namespace velmora::hosts
