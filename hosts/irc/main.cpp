// velmora-irc: the Velmora plug-in hosted on an IRC network, from a console or as a service.
#include <unistd.h>

#include <asio.hpp>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "hosts/common/console/Console.h"
#include "hosts/common/console/HostService.h"
#include "hosts/irc/HostOptions.h"
#include "hosts/irc/IrcHost.h"

int main(int argc, char** argv) {
  using namespace velmora::irc;
  namespace hosts = velmora::hosts;
  const std::vector<std::string> commandLine(argv + 1, argv + argc);
  // Read once: nothing started from here inherits it, and a reload finds it all the same.
  const char* pPassword = std::getenv(kPasswordVariable);
  const std::string sPasswordFromEnvironment = pPassword ? pPassword : "";
  ::unsetenv(kPasswordVariable);
  std::optional<std::filesystem::path> configFile;
  const std::function<ParsedOptions(const std::vector<std::string>&)> parse =
      [&](const std::vector<std::string>& args) {
        return parseOptions(args, sPasswordFromEnvironment.c_str());
      };
  const ParsedOptions parsed =
      hosts::parseWithConfigFile<HostOptions>(commandLine, configKeys(), parse, &configFile);
  if (const auto nExit = hosts::commandLineExit(parsed, "velmora-irc", usageText())) {
    return *nExit;
  }
  hosts::Log log = hosts::Log::toStandardError(parsed.options->service.logLevel);
  HostOptions options = *parsed.options;
  hosts::HostService service(log, options.local, ::isatty(STDIN_FILENO) != 0);
  hosts::Console console(std::cout, ::isatty(STDOUT_FILENO) != 0);
  asio::io_context io;
  IrcHost host(io, options, console, service);
  try {
    host.start();
  } catch (const std::exception& error) {
    log.error(hosts::escapeForLog(error.what()));
    return 1;
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](std::error_code error, int) {
    if (!error) host.stop([&] { io.stop(); });
  });
  // SIGHUP re-reads the configuration file; one that cannot be used changes nothing.
  asio::signal_set reloads(io, SIGHUP);
  std::function<void()> awaitReload = [&] {
    reloads.async_wait([&](std::error_code error, int) {
      if (error) return;
      if (!configFile) {
        log.warning("SIGHUP: there is no --config file to re-read");
      } else if (const ParsedOptions fresh = hosts::parseWithConfigFile<HostOptions>(
                     commandLine, configKeys(), parse, nullptr);
                 !fresh.options) {
        log.error("the configuration is not re-read: " + hosts::escapeForLog(fresh.sError));
      } else {
        log.notice("the configuration is re-read");
        host.reload(*fresh.options);
      }
      awaitReload();
    });
  };
  awaitReload();

  // Standard input is read on a thread of its own: a line answers a notice or window the
  // plug-in is showing, or else is the user's input to the host.
  std::thread reader([&] {
    console.readInput(std::cin, [&](std::string sLine) {
      asio::post(io, [&host, sLine = std::move(sLine)] { host.typed(sLine); });
    });
  });
  reader.detach();

  io.run();
  return 0;
}
