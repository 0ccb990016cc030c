// The configuration file of a network host (--config FILE), in TOML: each key is a
// command-line option, by default its name without the leading "--" ("nick = ..." is
// "--nick ..."). The file
// becomes option arguments placed before the command line's own, so the one option parser
// reads both and a later command-line option overrides the file's.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::hosts {

/// How an option's value is written in the file.
enum class ConfigValue {
  Flag,        // true or false: true gives the bare option, false nothing
  Text,        // a string
  Number,      // an integer
  Path,        // a string; a relative path is taken from the configuration file's folder
  SecretFile,  // a string naming a secret file; a relative name is taken from the service
               // manager's credentials directory when there is one, else from the file's folder
  TextList,    // a string or an array of strings: the option once for each
  Refused,     // a key that is never taken (a secret written into the file); sWhy says so
};

struct ConfigKey {
  std::string_view sOption;  // "--nick"
  ConfigValue value;
  std::string_view sWhy = {};  // for Refused: what to do instead
  std::string_view sKey = {};  // the key, when it is not the option without its "--"

  std::string_view key() const { return sKey.empty() ? sOption.substr(2) : sKey; }
};

/// A file that cannot be used; what() names the file, the line and the key or fault.
class ConfigError : public std::runtime_error {
 public:
  ConfigError(const std::string& sMessage, std::size_t nLine)
      : std::runtime_error(sMessage), m_nLine(nLine) {}
  /// The line the fault is on, from 1; 0 when it is not on a line (the file cannot be read).
  std::size_t line() const { return m_nLine; }

 private:
  std::size_t m_nLine;
};

/// The option arguments a file gives, in the order of its keys, and beside each where it
/// came from ("FILE line N"), so that an option parser's complaint about a value can say.
struct ConfigArguments {
  std::vector<std::string> args;
  std::vector<std::string> origins;  // one per argument
};

/// Reads the file and turns every key into option arguments by keys. Raises ConfigError for
/// a file that cannot be read or is no valid TOML, an unknown or refused key, a value of the
/// wrong type (a table, an array where one value belongs, a number for a string).
/// pCredentialsDirectory is the service manager's $CREDENTIALS_DIRECTORY (or null).
ConfigArguments readConfigFile(const std::filesystem::path& file,
                               const std::vector<ConfigKey>& keys,
                               const char* pCredentialsDirectory);

/// The whole argument list of a host: the file named by "--config FILE" on the command line
/// turned into arguments (origins naming it), then the command line's arguments without
/// --config (origins empty). With no --config the command line alone. Raises ConfigError as
/// readConfigFile does, and for --config without a value or given twice.
ConfigArguments argumentsWithConfigFile(const std::vector<std::string>& commandLine,
                                        const std::vector<ConfigKey>& keys,
                                        const char* pCredentialsDirectory);

/// The "--config FILE" line of a host's --help.
std::string configOptionUsage();

}  // namespace velmora::hosts
