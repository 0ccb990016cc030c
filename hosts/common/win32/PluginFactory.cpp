// The COM server: the object that Velmora.dll registers under plugin::kProgId, created and
// called through IDispatch on the host's thread. The DLL shows its notices and its window
// itself; a background robot reads each notice box and hands its text to the host, and hands
// the real window (as a FormModel) to the host's window surface, so that a scripted session
// answers them the same way as on POSIX. The DLL reads the system clock.
//
// The DLL's own folder is the folder of its file, so objects of one DLL would all share one
// plug-in folder (one maxdir.txt, one TempList.txt). Each participant therefore gets a private
// copy of the registered DLL in their own plug-in folder, and their object is made by that
// copy. Their drive letter is given to their folder for the whole process first, so that the
// copy, loaded by its drive path (E:\plugin\Velmora.dll), finds its own folder and the share
// on that letter as on POSIX.
#include "hosts/common/PluginFactory.h"

#include <filesystem>
#include <list>
#include <optional>

#include "hosts/common/win32/SystemDrive.h"
#include "platform/Error.h"
#include "win32/WideText.h"
#include "win32/client/ComClient.h"
#include "win32/client/UiRobot.h"

namespace velmora::hosts {
namespace {

// The real window as the host's surface shows it: "Set Directory" presses the real button and
// ends the surface's showing, as the real window hides.
class ShownWindow final : public platform::FormModel {
 public:
  ShownWindow(win32::FormDriver& form, platform::FormSurface& surface)
      : m_form(form), m_surface(surface) {}
  Text labelText() const override { return m_form.labelText(); }
  Text directoryPath() const override { return m_form.directoryPath(); }
  std::size_t subdirectoryCount() const override { return m_form.subdirectoryCount(); }
  Text subdirectoryName(std::size_t nIndex) const override {
    return m_form.subdirectoryName(nIndex);
  }
  Text drive() const override { return m_form.drive(); }
  std::vector<Text> drives() const override { return m_form.drives(); }
  void openDirectory(const Text& sPath) override {
    m_form.openDirectory(sPath);
    m_surface.refresh();
  }
  void changeDrive(const Text& sDrive) override {
    m_form.changeDrive(sDrive);
    m_surface.refresh();
  }
  void pressSetDirectory() override {
    m_form.pressSetDirectory();
    m_surface.hide();
  }

 private:
  win32::FormDriver& m_form;
  platform::FormSurface& m_surface;
};

// Every call runs with a robot watching for the boxes and the window that it may open. The
// robot acknowledges a notice once the host's handler returns, so the platform's own way of
// waiting for the user is the handler itself.
class WatchedObject final : public plugin::AutomationObject {
 public:
  WatchedObject(std::list<SystemDrive> drives, std::unique_ptr<plugin::AutomationObject> inner,
                PluginUi ui)
      : m_drives(std::move(drives)),
        m_inner(std::move(inner)),
        m_ui(std::move(ui)),
        m_surface(m_ui.formSurface ? m_ui.formSurface(nullptr) : nullptr) {}

  plugin::CallResult invoke(TextView sName, std::vector<plugin::Variant>& args) override {
    std::optional<Error> windowFailure;
    plugin::CallResult result;
    {
      const win32::UiRobot robot(
          [&](const Text& sText) {
            // Past a failed window the call has failed for the host: what the plug-in says
            // after it is acknowledged unseen.
            if (m_ui.notice && !windowFailure) m_ui.notice(sText, [] {});
          },
          [&](win32::FormDriver& form) {
            if (!m_surface) return form.pressSetDirectory();
            ShownWindow window(form, *m_surface);
            try {
              m_surface->showModal(window);
            } catch (const Error& error) {
              // The host's surface gave up on the window (a script with no answer left). The
              // real window leaves only by "Set Directory", so the robot presses it; the call
              // fails with the surface's error, as where the surface is the plug-in's own.
              windowFailure = error;
              form.pressSetDirectory();
            }
          });
      result = m_inner->invoke(sName, args);
    }
    if (windowFailure) {
      return plugin::CallResult{false, plugin::Variant(), windowFailure->code(),
                                windowFailure->description()};
    }
    return result;
  }

 private:
  std::list<SystemDrive> m_drives;  // outlive the object, whose DLL works on them
  std::unique_ptr<plugin::AutomationObject> m_inner;
  PluginUi m_ui;
  std::unique_ptr<platform::FormSurface> m_surface;
};

using plugin::kProgId;

// The registered DLL copied into the plug-in folder, unless the copy there is already it.
void copyRegisteredServer(const std::filesystem::path& pluginFolder) {
  const std::wstring sRegistered = win32::registeredServerPath(kProgId);
  if (sRegistered.empty()) throw Error(ErrorNumber::NotSupported, kProgId);
  const std::filesystem::path copy = pluginFolder / "Velmora.dll";
  std::error_code error;
  if (std::filesystem::equivalent(sRegistered, copy, error)) return;
  // A copy that is loaded (by another host on the same state folder) cannot be replaced and
  // is used as it is.
  if (!::CopyFileW(sRegistered.c_str(), copy.wstring().c_str(), FALSE) &&
      !std::filesystem::exists(copy, error)) {
    throw Error(ErrorNumber::PathNotFound, win32::textOf(copy.wstring()));
  }
}

}  // namespace

std::unique_ptr<plugin::AutomationObject> createPlugin(const std::filesystem::path& pluginFolder,
                                                       const platform::NativeOptions& options,
                                                       PluginUi ui) {
  // COM stays initialised on the host's one thread for the life of the program: the objects
  // live in its single-threaded apartment and are called only from it.
  static const win32::ComApartment apartment;
  std::list<SystemDrive> drives;
  for (const auto& [cLetter, sFolder] : options.driveFolders) drives.emplace_back(cLetter, sFolder);
  copyRegisteredServer(pluginFolder);
  std::unique_ptr<plugin::AutomationObject> object =
      win32::createComObjectFrom(win32::wide(options.sOwnFolder) + L"\\Velmora.dll", kProgId);
  if (!object) throw Error(ErrorNumber::NotSupported, kProgId);
  return std::make_unique<WatchedObject>(std::move(drives), std::move(object), std::move(ui));
}

}  // namespace velmora::hosts
