// The COM server: the object that Velmora.dll registers as "Project1.Velmora", created and
// called through IDispatch on the host's thread. The DLL shows its notices and its window
// itself; a background robot reads each notice box and hands its text to the host, and hands
// the real window (as a FormModel) to the host's window surface, so that a scripted session
// answers them the same way as on POSIX. The DLL keeps its own folder and the system clock.
#include "hosts/common/PluginFactory.h"

#include "platform/Error.h"
#include "win32/ComClient.h"
#include "win32/UiRobot.h"

namespace velmora::hosts {
namespace {

// Every call runs with a robot watching for the boxes and the window that it may open.
class WatchedObject final : public plugin::AutomationObject {
 public:
  WatchedObject(std::unique_ptr<plugin::AutomationObject> inner, PluginUi ui)
      : m_inner(std::move(inner)),
        m_ui(std::move(ui)),
        m_surface(m_ui.formSurface ? m_ui.formSurface(nullptr) : nullptr) {}

  plugin::CallResult invoke(TextView sName, std::vector<plugin::Variant>& args) override {
    win32::UiRobot::Handlers handlers;
    handlers.onNotice = [this](const Text& sText, const std::function<void()>& waitForUser) {
      if (m_ui.notice) m_ui.notice(sText, waitForUser);
    };
    handlers.onWindow = [this](platform::FormModel& window) {
      if (m_surface) m_surface->showModal(window);
    };
    const win32::UiRobot robot(std::move(handlers));
    return m_inner->invoke(sName, args);
  }

 private:
  std::unique_ptr<plugin::AutomationObject> m_inner;
  PluginUi m_ui;
  std::unique_ptr<platform::FormSurface> m_surface;
};

}  // namespace

std::unique_ptr<plugin::AutomationObject> createPlugin(const ParticipantPlace&, PluginUi ui) {
  // COM stays initialised on the host's one thread for the life of the program: the objects
  // live in its single-threaded apartment and are called only from it.
  static const win32::ComApartment apartment;
  std::unique_ptr<plugin::AutomationObject> object = win32::createComObject(u"Project1.Velmora");
  if (!object) throw Error(ErrorNumber::NotSupported, u"Project1.Velmora");
  return std::make_unique<WatchedObject>(std::move(object), std::move(ui));
}

}  // namespace velmora::hosts
