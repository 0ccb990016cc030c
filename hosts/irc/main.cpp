// velmora-irc: the Velmora plug-in hosted on an IRC network, from a console or as a service.
#include <unistd.h>

#include <asio.hpp>
#include <iostream>
#include <thread>

#include "hosts/common/console/Console.h"
#include "hosts/common/console/HostService.h"
#include "hosts/irc/HostOptions.h"
#include "hosts/irc/IrcHost.h"

int main(int argc, char** argv) {
  using namespace velmora::irc;
  namespace hosts = velmora::hosts;
  hosts::HostConfiguration<HostOptions> configuration(argc, argv, kPasswordVariable, configKeys(),
                                                      parseOptions);
  const ParsedOptions parsed = configuration.read();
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
      if (const auto fresh = configuration.reread(log)) host.reload(*fresh);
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
  return host.exitStatus();
}
