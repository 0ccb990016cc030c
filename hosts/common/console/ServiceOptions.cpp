/*
 * Supplies the options and configuration keys for running a host as a service, and joins the
 * configuration file's arguments with the command line's. HostConfiguration reaches
 * readHostArguments through parseWithConfigFile, both at start-up and on a reread. When parsing
 * fails, errorWithOrigin uses the origins kept beside the arguments to say where the faulty one
 * came from.
 */
#include "hosts/common/console/ServiceOptions.h"

#include <cstdlib>

#include "hosts/common/console/SecretFile.h"

namespace velmora::hosts {

// The handlers hold a reference to settings, so it must outlive the returned table. An empty
// string from a handler means success, and a refused value leaves settings as it was.
std::vector<CommandLineOption> serviceOptions(ServiceSettings& settings) {
  return {
      {"--serve", true,
       [&settings](const std::string& sValue) {
         if (sValue.empty()) return std::string("--serve needs a folder");
         // An absolute path keeps its meaning if the working directory changes later;
         // "/srv/a/../b" is stored as "/srv/b".
         settings.serveFolder = std::filesystem::absolute(sValue).lexically_normal();
         return std::string();
       }},
      {"--log-level", true,
       [&settings](const std::string& sValue) {
         const std::optional<LogLevel> level = parseLogLevel(sValue);
         if (!level)
           return "bad --log-level " + sValue + " (want error, warning, notice, info or debug)";
         settings.logLevel = *level;
         return std::string();
       }},
  };
}

std::string serviceOptionsUsage() {
  return configOptionUsage() +
         "  --serve DIR              share DIR from the start: the server is switched on there as\n"
         "                           /xdorvo setdir and /xdorvo on do (key: share); SIGHUP "
         "re-reads\n"
         "                           --config and switches on at a new share\n" +
         logLevelUsage();
}

// Since --serve takes the key "share", --share needs a different key to keep the two apart.
std::vector<ConfigKey> localConfigKeys() {
  return {
      {"--state", ConfigValue::Path},
      {"--received", ConfigValue::Path},
      {"--drive", ConfigValue::TextList},
      {"--unattended", ConfigValue::Flag},
      // The window's answer alone; "share" is the folder served from the start.
      {"--share", ConfigValue::Path, {}, "setdir-folder"},
      {"--serve", ConfigValue::Path, {}, kShareKey},
      {"--log-level", ConfigValue::Text},
      {"--max-download-mib", ConfigValue::Number},
      {"--max-transfers", ConfigValue::Number},
      {"--min-transfer-rate", ConfigValue::Number},
      {"--stall-seconds", ConfigValue::Number},
  };
}

std::vector<ConfigKey> passwordConfigKeys() {
  return {
      {"--password", ConfigValue::Refused,
       "a secret is never written here; name its file with password-file"},
      {"--password-file", ConfigValue::SecretFile},
  };
}

HostArguments readHostArguments(const std::vector<std::string>& commandLine,
                                const std::vector<ConfigKey>& keys,
                                const char* pCredentialsDirectory) {
  HostArguments host;
  host.arguments = argumentsWithConfigFile(commandLine, keys, pCredentialsDirectory);
  // Stopping one short of the end means that a --config without a value is not read past, and i +
  // 1 cannot wrap on an empty list as size() - 1 would. If --config is repeated, the last one is
  // stored.
  for (std::size_t i = 0; i + 1 < commandLine.size(); ++i) {
    if (commandLine[i] == "--config")
      host.configFile = std::filesystem::absolute(commandLine[i + 1]);
  }
  return host;
}

std::string readPasswordFile(const std::filesystem::path& path) {
  // getenv gives null when the variable is not set, which readSecretFile takes as no credentials
  // directory.
  return readSecretFile(path, "password file", std::getenv("CREDENTIALS_DIRECTORY"));
}

std::string errorWithOrigin(const ConfigArguments& arguments, std::optional<std::size_t> nArgument,
                            const std::string& sError) {
  if (!nArgument || *nArgument >= arguments.origins.size()) return sError;
  const std::string& sOrigin = arguments.origins[*nArgument];
  return sOrigin.empty() ? sError : sOrigin + ": " + sError;
}

}  // namespace velmora::hosts
