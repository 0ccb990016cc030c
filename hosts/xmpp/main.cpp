// velmora-xmpp: the Velmora plug-in hosted on an XMPP account, from a console.
#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "hosts/common/console/Console.h"
#include "hosts/xmpp/HostOptions.h"
#include "hosts/xmpp/XmppHost.h"

int main(int argc, char** argv) {
  using namespace velmora::xmpp;
  const ParsedOptions parsed =
      parseOptions(std::vector<std::string>(argv + 1, argv + argc), std::getenv(kPasswordVariable));
  if (const auto nExit = velmora::hosts::commandLineExit(parsed, "velmora-xmpp", usageText())) {
    return *nExit;
  }
  ::unsetenv(kPasswordVariable);  // nothing started from here inherits it
  ::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM are blocked in every thread (so before any starts) and taken by one
  // that signs off, as /quit does.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  velmora::hosts::Console console(std::cout, ::isatty(STDOUT_FILENO) != 0);
  {
    XmppHost host(*parsed.options, console);
    try {
      host.start();
    } catch (const std::exception& error) {
      std::cerr << "velmora-xmpp: " << error.what() << "\n";
      return 1;
    }
    std::thread([&host, stopSignals] {
      int nSignal = 0;
      sigwait(&stopSignals, &nSignal);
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
