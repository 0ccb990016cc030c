// What the command lines and typed host commands of the console hosts (velmora-irc,
// velmora-xmpp) have in common: the one loop that reads a command line against a host's table
// of options, numbers, "host:port", the options about this machine (the state folder,
// received files, drive letters, the answers given unattended) and the split of a typed
// "/word rest" line.
#pragma once

#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/console/ConsoleUi.h"
#include "hosts/common/console/TransferLimits.h"

namespace velmora::hosts {

/// A whole decimal number and nothing else.
template <typename Number>
bool parseNumber(const std::string& sText, Number& nValue) {
  const auto [pEnd, error] = std::from_chars(sText.data(), sText.data() + sText.size(), nValue);
  return !sText.empty() && error == std::errc() && pEnd == sText.data() + sText.size();
}

struct HostAndPort {
  std::string sHost;
  std::string sPort;  // empty when none was given; otherwise a number from 1 to 65535
};

/// "host", "host:port", "[v6]" or "[v6]:port"; nothing for anything else.
std::optional<HostAndPort> parseHostAndPort(const std::string& sValue);

/// The options about this machine that every console host takes.
struct LocalSettings {
  std::filesystem::path stateFolder;  // the plug-in's folder and received files live here
  std::optional<std::filesystem::path> receivedFolder;
  std::map<char, std::string> driveFolders;
  UnattendedAnswers answers;
  TransferLimits transfers;

  /// Where received files go: --received, else STATE/received.
  std::filesystem::path receivedFiles() const;
};

/// The settings before any option: the state folder is $XDG_STATE_HOME/PROGRAM, else
/// ~/.local/state/PROGRAM, else PROGRAM-state in the current folder.
LocalSettings defaultLocalSettings(std::string_view sProgram);

/// Takes --unattended: true when sArg is it.
bool takeLocalFlag(const std::string& sArg, LocalSettings& settings);
/// Takes --state, --received, --share, --drive X=DIR or a transfer limit with its value: true
/// when sArg is one of them. sError says why a value cannot be used.
bool takeLocalOption(const std::string& sArg, const std::string& sValue, LocalSettings& settings,
                     std::string& sError);

/// The lines of --help for the local options.
std::string localOptionsUsage(std::string_view sProgram);

/// One option of a host's command line: a flag, or an option followed by its value. take
/// applies it (a flag gets an empty value) and says why the value cannot be used (empty: taken).
struct CommandLineOption {
  std::string_view sName;
  bool bTakesValue = false;
  std::function<std::string(const std::string& sValue)> take;
};

/// What reading a command line ended with: --help, or the first error (empty: all taken).
struct CommandLineOutcome {
  bool bHelp = false;
  std::string sError;
  std::optional<std::size_t> nFailedArgument;  // the index of the argument sError is about
};

/// Reads the arguments in order: --help or -h, the local options into local, the host's own
/// from its table; stops at the first that cannot be used.
CommandLineOutcome readCommandLine(const std::vector<std::string>& args,
                                   const std::vector<CommandLineOption>& options,
                                   LocalSettings& local);

/// A host's options as its command line gave them, or why it could not be used.
template <typename Options>
struct ParsedCommandLine {
  std::optional<Options> options;
  std::string sError;
  bool bHelp = false;
  std::optional<std::size_t> nFailedArgument;  // as in CommandLineOutcome
};

/// Prints the usage for --help, or a command line's error and the usage to standard error;
/// the program's exit status then (0 and 2), or nothing when the host may run.
std::optional<int> commandLineExit(bool bHelp, const std::string& sError, std::string_view sProgram,
                                   const std::string& sUsage);
template <typename Options>
std::optional<int> commandLineExit(const ParsedCommandLine<Options>& parsed,
                                   std::string_view sProgram, const std::string& sUsage) {
  if (!parsed.bHelp && parsed.options) return std::nullopt;
  return commandLineExit(parsed.bHelp, parsed.sError, sProgram, sUsage);
}

/// A typed host command split into its word ("/chat") and what follows the blanks after it.
struct HostCommand {
  std::string sWord;
  std::string sRest;
};
HostCommand splitHostCommand(const std::string& sLine);

}  // namespace velmora::hosts
