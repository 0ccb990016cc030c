// The portable server: a Velmora on the native POSIX services, with the host's user interface
// and clock put in front of the platform's.
#include "hosts/common/PluginFactory.h"

#include "platform/Error.h"
#include "platform/ForwardingServices.h"

namespace velmora::hosts {
namespace {

// Calls not overridden here go to the native services through the base class. Each hook in
// PluginUi is optional, and an empty one leaves the native behaviour in place.
class HostServices final : public platform::ForwardingServices {
 public:
  HostServices(std::shared_ptr<platform::Services> native, PluginUi ui)
      : ForwardingServices(std::move(native)), m_ui(std::move(ui)) {}

  void showNotice(const Text& sText) override {
    if (!m_ui.notice) return inner().showNotice(sText);
    // The host's handler decides whether and when the native notice appears. The callback holds
    // sText by reference, so it must not be kept past this call.
    m_ui.notice(sText, [&] { inner().showNotice(sText); });
  }
  std::unique_ptr<platform::FormSurface> createFormSurface() override {
    // The native surface is made first and its ownership passed to the hook, which may wrap it or
    // replace it.
    std::unique_ptr<platform::FormSurface> surface = inner().createFormSurface();
    return m_ui.formSurface ? m_ui.formSurface(std::move(surface)) : std::move(surface);
  }
  platform::LocalTime now() override { return m_ui.clock ? m_ui.clock() : inner().now(); }

 private:
  PluginUi m_ui;
};

}  // namespace

std::unique_ptr<plugin::AutomationObject> createPlugin(const std::filesystem::path&,
                                                       const platform::NativeOptions& options,
                                                       PluginUi ui) {
  auto services =
      std::make_shared<HostServices>(platform::makeNativeServices(options), std::move(ui));
  std::unique_ptr<plugin::AutomationObject> object =
      plugin::createObject(plugin::kProgId, std::move(services));
  // A null object becomes an error here, so callers need not test the result.
  if (!object) throw Error(ErrorNumber::NotSupported, plugin::kProgId);
  return object;
}

}  // namespace velmora::hosts
