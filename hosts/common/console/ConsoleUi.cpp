/*
 * Connects the plug-in's notices and configuration window to the console or to answers given in
 * advance. consoleNativeOptions prepares the folder, drives and streams, and pluginUiFor installs
 * a handler only where an unattended answer exists. The window handler wraps the platform's
 * surface and decides at each showing whether to script the form or let the user answer.
 */
#include "hosts/common/console/ConsoleUi.h"

#include "hosts/common/TypedLine.h"

namespace velmora::hosts {
namespace {

// Each time it is shown, moves the directory list to the folder it is given and presses "Set
// Directory", as a user would; with no folder given it is the platform's own window.
class ScriptedFormSurface final : public platform::FormSurface {
 public:
  ScriptedFormSurface(std::function<std::optional<Text>()> folder,
                      std::unique_ptr<platform::FormSurface> platform)
      : m_folder(std::move(folder)), m_platform(std::move(platform)) {}

  // Passed on whenever a platform surface exists, since only showModal decides whether that
  // surface will be used.
  void removeCloseItem() override {
    if (m_platform) m_platform->removeCloseItem();
  }
  void setNormalState() override {
    if (m_platform) m_platform->setNormalState();
  }
  void refresh() override {
    // True only inside the platform's own showModal, so refresh and hide calls made while the
    // script drives the model do not touch a window that was never shown.
    if (m_bPlatformShown) m_platform->refresh();
  }
  void hide() override {
    if (m_bPlatformShown) m_platform->hide();
  }

  void showModal(platform::FormModel& model) override {
    if (const std::optional<Text> sFolder = m_folder()) {
      model.openDirectory(*sFolder);
      model.pressSetDirectory();  // stores the root, tells the user and hides the window
      return;
    }
    // With neither a folder nor a platform surface, the call returns at once and the model is left
    // as it was.
    if (!m_platform) return;
    m_bPlatformShown = true;
    m_platform->showModal(model);
    m_bPlatformShown = false;
  }

 private:
  std::function<std::optional<Text>()> m_folder;
  std::unique_ptr<platform::FormSurface> m_platform;
  bool m_bPlatformShown = false;
};

}  // namespace

platform::NativeOptions consoleNativeOptions(const std::filesystem::path& pluginFolder,
                                             const std::map<char, std::string>& driveFolders,
                                             Console& console) {
  // Must come before canonical below, which fails on a path that does not exist.
  std::filesystem::create_directories(pluginFolder);
  platform::NativeOptions native;
  native.driveFolders = driveFolders;
  // The drive folders are set by now, as dosPathOf works out the DOS path from native. The stream
  // pointers below refer into console, which must outlive their use.
  native.sOwnFolder =
      platform::dosPathOf(native, std::filesystem::canonical(pluginFolder).string());
  native.pInput = &console.modalInput();
  native.pOutput = &console.modalOutput();
  return native;
}

std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder) {
  return makeScriptedFormSurface([sDosFolder = std::move(sDosFolder)] { return sDosFolder; },
                                 nullptr);
}

std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(
    std::function<std::optional<Text>()> dosFolder,
    std::unique_ptr<platform::FormSurface> platformSurface) {
  return std::make_unique<ScriptedFormSurface>(std::move(dosFolder), std::move(platformSurface));
}

PluginUi pluginUiFor(const platform::NativeOptions& options, Console& console,
                     UnattendedAnswers answers) {
  PluginUi ui;
  if (answers.bAcknowledgeNotices) {
    // The console is captured by reference and must outlive the handler; the line callback is
    // copied.
    ui.notice = [&console, toLines = answers.noticeLines](const Text& sText,
                                                          const std::function<void()>&) {
      bool bFirst = true;
      for (const Text& sLine : splitLines(sText)) {
        if (toLines) {
          toLines(toUtf8(sLine));
        } else {
          // Later lines are indented by the width of "[notice] ", so a two-line notice lines up
          // under its first line.
          console.print((bFirst ? "[notice] " : "         ") + toUtf8(sLine));
        }
        bFirst = false;
      }
    };
  }
  // A pServeFolder that is still empty is enough to install the handler, because the host may fill
  // it later.
  if (answers.shareFolder || answers.pServeFolder) {
    ui.formSurface = [options, answers](std::unique_ptr<platform::FormSurface> platformSurface) {
      return makeScriptedFormSurface(
          [options, answers]() -> std::optional<Text> {
            // With pServeFolder empty and shareFolder "/srv/a", the window picks /srv/a; once the
            // host stores "/srv/b", the next showing picks that. With neither, the platform's
            // window opens.
            if (answers.pServeFolder && !answers.pServeFolder->empty()) {
              return platform::dosPathOf(options, *answers.pServeFolder);
            }
            if (answers.shareFolder) return platform::dosPathOf(options, *answers.shareFolder);
            return std::nullopt;
          },
          std::move(platformSurface));
    };
  }
  return ui;
}

}  // namespace velmora::hosts
