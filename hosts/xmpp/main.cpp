// velmora-xmpp: the Velmora plug-in hosted on an XMPP account, from a console or as a service.
#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "hosts/common/console/Console.h"
#include "hosts/common/console/HostService.h"
#include "hosts/xmpp/HostOptions.h"
#include "hosts/xmpp/XmppHost.h"

int main(int argc, char** argv) {
  using namespace velmora::xmpp;
  namespace hosts = velmora::hosts;
  hosts::HostConfiguration<HostOptions> configuration(argc, argv, kPasswordVariable, configKeys(),
                                                      parseOptions);
  const ParsedOptions parsed = configuration.read();
  if (const auto nExit = hosts::commandLineExit(parsed, "velmora-xmpp", usageText())) {
    return *nExit;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // SIGINT, SIGTERM and SIGHUP are blocked in every thread (so before any starts) and taken by
  // one that signs off, as /quit does, or re-reads the configuration file.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  hosts::Log log = hosts::Log::toStandardError(parsed.options->service.logLevel);
  HostOptions options = *parsed.options;
  hosts::HostService service(log, options.local, ::isatty(STDIN_FILENO) != 0);
  hosts::Console console(std::cout, ::isatty(STDOUT_FILENO) != 0);
  {
    XmppHost host(options, console, service);
    try {
      host.start();
    } catch (const std::exception& error) {
      log.error(hosts::escapeForLog(error.what()));
      return 1;
    }
    std::thread([&, signals] {
      for (;;) {
        int nSignal = 0;
        if (sigwait(&signals, &nSignal) != 0) return;
        if (nSignal != SIGHUP) break;
        if (auto fresh = configuration.reread(log)) host.reload(std::move(*fresh));
      }
      host.quit();
    }).detach();
    // Standard input is read on a thread of its own: a line answers a notice or window the
    // plug-in is showing, or else is the user's input to the host.
    std::thread([&host, &console] {
      console.readInput(std::cin, [&host](std::string sLine) { host.typed(std::move(sLine)); });
    }).detach();
    host.run();
  }
  curl_global_cleanup();
  return 0;
}
