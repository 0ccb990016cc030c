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
#include <utility>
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

/// The keys of a host's password: password-file, and password refused (a secret is never
/// written into the configuration).
std::vector<ConfigKey> passwordConfigKeys();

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

/// A host's configuration as main reads it at start-up and on SIGHUP: the command line, the
/// file it names and the password the environment gave (taken from the environment once, so
/// that nothing started from here inherits it).
template <typename Options>
class HostConfiguration {
 public:
  using Parse = std::function<ParsedCommandLine<Options>(const std::vector<std::string>& args,
                                                         const char* pPasswordFromEnvironment)>;

  HostConfiguration(int argc, char** argv, const char* pPasswordVariable,
                    std::vector<ConfigKey> keys, Parse parse)
      : m_commandLine(argv + 1, argv + argc), m_keys(std::move(keys)), m_parse(std::move(parse)) {
    if (const char* pPassword = std::getenv(pPasswordVariable)) m_sPassword = pPassword;
    ::unsetenv(pPasswordVariable);
  }

  /// The options at start-up.
  ParsedCommandLine<Options> read() { return parse(&m_configFile); }
  /// The options again from the file, on SIGHUP: nothing (and a log line saying why) when
  /// there is no file or it cannot be used, which changes nothing.
  std::optional<Options> reread(Log& log) const {
    if (!m_configFile) {
      log.warning("SIGHUP: there is no --config file to re-read");
      return std::nullopt;
    }
    ParsedCommandLine<Options> fresh = parse(nullptr);
    if (!fresh.options) {
      log.error("the configuration is not re-read: " + escapeForLog(fresh.sError));
      return std::nullopt;
    }
    log.notice("the configuration is re-read");
    return std::move(fresh.options);
  }

 private:
  ParsedCommandLine<Options> parse(std::optional<std::filesystem::path>* pConfigFile) const {
    return parseWithConfigFile<Options>(
        m_commandLine, m_keys,
        [this](const std::vector<std::string>& args) { return m_parse(args, m_sPassword.c_str()); },
        pConfigFile);
  }

  std::vector<std::string> m_commandLine;
  std::vector<ConfigKey> m_keys;
  Parse m_parse;
  std::string m_sPassword;
  std::optional<std::filesystem::path> m_configFile;
};

}  // namespace velmora::hosts
