// The portable server: a Velmora on the native POSIX services, with the host's user interface
// and clock put in front of the platform's.
#include "hosts/common/PluginFactory.h"

#include "platform/Error.h"
#include "platform/ForwardingServices.h"

namespace velmora::hosts {
namespace {

class HostServices final : public platform::ForwardingServices {
 public:
  HostServices(std::shared_ptr<platform::Services> native, PluginUi ui)
      : ForwardingServices(std::move(native)), m_ui(std::move(ui)) {}

  void showNotice(const Text& sText) override {
    if (!m_ui.notice) return inner().showNotice(sText);
    m_ui.notice(sText, [&] { inner().showNotice(sText); });
  }
  std::unique_ptr<platform::FormSurface> createFormSurface() override {
    std::unique_ptr<platform::FormSurface> surface = inner().createFormSurface();
    return m_ui.formSurface ? m_ui.formSurface(std::move(surface)) : std::move(surface);
  }
  platform::LocalTime now() override { return m_ui.clock ? m_ui.clock() : inner().now(); }

 private:
  PluginUi m_ui;
};

}  // namespace

std::unique_ptr<plugin::AutomationObject> createPlugin(const ParticipantPlace& place, PluginUi ui) {
  auto services =
      std::make_shared<HostServices>(platform::makeNativeServices(place.options), std::move(ui));
  std::unique_ptr<plugin::AutomationObject> object =
      plugin::createObject(u"Project1.Velmora", std::move(services));
  if (!object) throw Error(ErrorNumber::NotSupported, u"Project1.Velmora");
  return object;
}

}  // namespace velmora::hosts
