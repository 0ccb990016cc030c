/*
 * Turns a console host's arguments and typed lines into settings and words. readCommandLine walks
 * the arguments once and tries the local flag, then the host's own flags, then the local options
 * with a value, then the host's; the first error text ends the walk. commandLineExit turns a
 * result that must not run into printed usage and an exit status.
 */
#include "hosts/common/console/HostCommandLine.h"

#include <cctype>
#include <cstdlib>
#include <iostream>

namespace velmora::hosts {

std::optional<HostAndPort> parseHostAndPort(const std::string& sValue) {
  // The whole text counts as the host until a port is split off. Without brackets that takes
  // exactly one colon: "::1" has two, so it stays whole as a host without a port.
  HostAndPort parsed{sValue, {}};
  if (sValue.starts_with('[')) {
    const std::size_t nClose = sValue.find(']');
    if (nClose == std::string::npos) return std::nullopt;
    parsed.sHost = sValue.substr(1, nClose - 1);
    // In "[::1]:6667" the bracket closes at index 4, so the host is "::1" and the port starts at
    // index 6. "[::1]" alone has no port, while "[::1]:" is refused.
    if (nClose + 1 < sValue.size()) {
      if (sValue[nClose + 1] != ':') return std::nullopt;
      parsed.sPort = sValue.substr(nClose + 2);
      if (parsed.sPort.empty()) return std::nullopt;
    }
  } else if (const std::size_t nColon = sValue.rfind(':');
             nColon != std::string::npos && sValue.find(':') == nColon) {
    parsed.sHost = sValue.substr(0, nColon);
    parsed.sPort = sValue.substr(nColon + 1);
    if (parsed.sPort.empty()) return std::nullopt;
  }
  if (parsed.sHost.empty()) return std::nullopt;
  if (!parsed.sPort.empty()) {
    unsigned nPort = 0;
    // parseNumber already refuses signs, blanks and numbers too big for unsigned, which leaves 0
    // and values such as 65536 to refuse here.
    if (!parseNumber(parsed.sPort, nPort) || nPort == 0 || nPort > 65535) return std::nullopt;
  }
  return parsed;
}

std::filesystem::path LocalSettings::receivedFiles() const {
  return receivedFolder.value_or(stateFolder / "received");
}

LocalSettings defaultLocalSettings(std::string_view sProgram) {
  LocalSettings settings;
  // A variable set to an empty text counts as unset, so the next choice applies.
  if (const char* pState = std::getenv("XDG_STATE_HOME"); pState && *pState) {
    settings.stateFolder = std::filesystem::path(pState) / sProgram;
  } else if (const char* pHome = std::getenv("HOME"); pHome && *pHome) {
    settings.stateFolder = std::filesystem::path(pHome) / ".local" / "state" / sProgram;
  } else {
    settings.stateFolder = std::filesystem::current_path() / (std::string(sProgram) + "-state");
  }
  return settings;
}

bool takeLocalFlag(const std::string& sArg, LocalSettings& settings) {
  if (sArg != "--unattended") return false;
  settings.answers.bAcknowledgeNotices = true;
  return true;
}

bool takeLocalOption(const std::string& sArg, const std::string& sValue, LocalSettings& settings,
                     std::string& sError) {
  if (sArg == "--state") {
    settings.stateFolder = std::filesystem::absolute(sValue);
  } else if (sArg == "--received") {
    settings.receivedFolder = std::filesystem::absolute(sValue);
  } else if (sArg == "--share") {
    // Dots are folded in the text alone, without following symbolic links: "/srv/../data" becomes
    // "/data".
    settings.answers.shareFolder = std::filesystem::absolute(sValue).lexically_normal().string();
  } else if (sArg == "--drive") {
    // The shortest usable value has three characters, such as "c=/". The cast matters because
    // isalpha is undefined for a negative char.
    if (sValue.size() < 3 || sValue[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(sValue[0]))) {
      sError = "bad --drive " + sValue + " (want X=DIR)";
    } else {
      const char cLetter = upperAscii(sValue[0]);
      // Giving the same letter again replaces its earlier folder.
      settings.driveFolders[cLetter] =
          std::filesystem::absolute(sValue.substr(2)).lexically_normal().string();
    }
  } else {
    return takeTransferOption(sArg, sValue, settings.transfers, sError);
  }
  // True means the option was recognised, even when its value was bad; the caller learns of that
  // from sError.
  return true;
}

std::string localOptionsUsage(std::string_view sProgram) {
  const std::string sProgramName(sProgram);
  return "  --state DIR              the host's state folder: the plug-in's folder (maxdir.txt,\n"
         "                           TempList.txt) and received files (default\n"
         "                           ~/.local/state/" +
         sProgramName +
         ")\n"
         "  --received DIR           where received files go (default STATE/received)\n"
         "  --drive X=DIR            map drive letter X to a folder (Z: is / already)\n"
         "  --unattended             print the plug-in's notices instead of waiting for Enter\n"
         "  --share DIR              answer the configuration window with DIR (\"Set "
         "Directory\")\n";
}

CommandLineOutcome readCommandLine(const std::vector<std::string>& args,
                                   const std::vector<CommandLineOption>& options,
                                   LocalSettings& local) {
  CommandLineOutcome outcome;
  for (std::size_t i = 0; i < args.size() && outcome.sError.empty(); ++i) {
    const std::string& sArg = args[i];
    if (sArg == "--help" || sArg == "-h") {
      outcome.bHelp = true;
      return outcome;
    }
    // Set before the argument is tried and not moved on to its value, so an error about a value
    // points at the option's name.
    outcome.nFailedArgument = i;
    if (takeLocalFlag(sArg, local)) continue;
    const CommandLineOption* pOption = nullptr;
    for (const CommandLineOption& option : options) {
      if (option.sName == sArg) pOption = &option;
    }
    // Flags are handled before a value is looked for, so one may stand last on the line.
    if (pOption && !pOption->bTakesValue) {
      outcome.sError = pOption->take({});
      continue;
    }
    // No argument is left to serve as a value. An unknown word and an option lacking its value
    // look the same here, hence the wording of the message.
    if (i + 1 >= args.size()) {
      outcome.sError = sArg + " needs a value, or is unknown";
      continue;
    }
    const std::string& sValue = args[++i];
    // The local options come first, so one of them wins over an option of the same name in the
    // host's table. A bad value also continues, and the loop's condition then stops on sError.
    if (takeLocalOption(sArg, sValue, local, outcome.sError)) continue;
    outcome.sError = pOption ? pOption->take(sValue) : "unknown option " + sArg;
  }
  if (outcome.sError.empty()) outcome.nFailedArgument.reset();
  return outcome;
}

std::optional<int> commandLineExit(bool bHelp, const std::string& sError, std::string_view sProgram,
                                   const std::string& sUsage) {
  if (bHelp) {
    std::cout << sUsage;
    return 0;
  }
  std::cerr << sProgram << ": " << sError << "\n\n" << sUsage;
  return 2;
}

HostCommand splitHostCommand(const std::string& sLine) {
  const std::size_t nBlank = sLine.find(' ');
  // With no blank, nBlank is npos and substr takes the whole line as the word. "/chat   hello
  // there" splits into "/chat" and "hello there"; blanks inside the rest are kept.
  HostCommand command{sLine.substr(0, nBlank), {}};
  if (nBlank == std::string::npos) return command;
  const std::size_t nStart = sLine.find_first_not_of(' ', nBlank);
  if (nStart != std::string::npos) command.sRest = sLine.substr(nStart);
  return command;
}

}  // namespace velmora::hosts
