// Shows the registered plug-in's configuration window for a while, as "/xdorvo setdir" does,
// then presses "Set Directory": for screenshots of the real window. Usage:
//   velmora_show_configuration [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "win32/client/ComClient.h"
#include "win32/client/UiRobot.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const int nSeconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const win32::ComApartment apartment;
  const auto object = win32::createComObject(plugin::kProgId);
  if (!object) {
    std::fprintf(stderr, "%s is not registered\n", toUtf8(plugin::kProgId).c_str());
    return 1;
  }
  const win32::UiRobot robot({}, [nSeconds](win32::FormDriver& form) {
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    form.pressSetDirectory();
  });
  std::vector<plugin::Variant> args{u"/xdorvo", u"setdir", plugin::ObjectRef{}, u""};
  const plugin::CallResult result = object->invoke(u"ParseCommand", args);
  return result.bSucceeded ? 0 : 2;
}
