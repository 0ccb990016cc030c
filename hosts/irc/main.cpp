// velmora-irc: the Velmora plug-in hosted on an IRC network, from a console.
#include <unistd.h>

#include <asio.hpp>
#include <iostream>
#include <thread>

#include "hosts/common/console/Console.h"
#include "hosts/irc/HostOptions.h"
#include "hosts/irc/IrcHost.h"

int main(int argc, char** argv) {
  using namespace velmora::irc;
  const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto nExit = velmora::hosts::commandLineExit(parsed, "velmora-irc", usageText())) {
    return *nExit;
  }
  velmora::hosts::Console console(std::cout, ::isatty(STDOUT_FILENO) != 0);
  asio::io_context io;
  IrcHost host(io, *parsed.options, console);
  try {
    host.start();
  } catch (const std::exception& error) {
    std::cerr << "velmora-irc: " << error.what() << "\n";
    return 1;
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](std::error_code error, int) {
    if (!error) host.stop([&] { io.stop(); });
  });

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
