#include "hosts/common/console/ConsoleUi.h"

#include "hosts/common/TypedLine.h"

namespace velmora::hosts {
namespace {

class ScriptedFormSurface final : public platform::FormSurface {
 public:
  explicit ScriptedFormSurface(std::function<Text()> folder) : m_folder(std::move(folder)) {}

  void removeCloseItem() override {}
  void setNormalState() override {}
  void refresh() override {}
  void hide() override { m_bShown = false; }

  void showModal(platform::FormModel& model) override {
    m_bShown = true;
    model.openDirectory(m_folder());
    model.pressSetDirectory();  // stores the root, tells the user and hides the window
    m_bShown = false;
  }

 private:
  std::function<Text()> m_folder;
  bool m_bShown = false;
};

}  // namespace

platform::NativeOptions consoleNativeOptions(const std::filesystem::path& pluginFolder,
                                             const std::map<char, std::string>& driveFolders,
                                             Console& console) {
  std::filesystem::create_directories(pluginFolder);
  platform::NativeOptions native;
  native.driveFolders = driveFolders;
  native.sOwnFolder =
      platform::dosPathOf(native, std::filesystem::canonical(pluginFolder).string());
  native.pInput = &console.modalInput();
  native.pOutput = &console.modalOutput();
  return native;
}

std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder) {
  return makeScriptedFormSurface([sDosFolder = std::move(sDosFolder)] { return sDosFolder; });
}

std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(std::function<Text()> dosFolder) {
  return std::make_unique<ScriptedFormSurface>(std::move(dosFolder));
}

PluginUi pluginUiFor(const platform::NativeOptions& options, Console& console,
                     UnattendedAnswers answers) {
  PluginUi ui;
  if (answers.bAcknowledgeNotices) {
    ui.notice = [&console, toLines = answers.noticeLines](const Text& sText,
                                                          const std::function<void()>&) {
      bool bFirst = true;
      for (const Text& sLine : splitLines(sText)) {
        if (toLines) {
          toLines(toUtf8(sLine));
        } else {
          console.print((bFirst ? "[notice] " : "         ") + toUtf8(sLine));
        }
        bFirst = false;
      }
    };
  }
  if (answers.shareFolder || answers.pServeFolder) {
    ui.formSurface = [options, answers](std::unique_ptr<platform::FormSurface>) {
      return makeScriptedFormSurface([options, answers] {
        const bool bServed = answers.pServeFolder && !answers.pServeFolder->empty();
        return platform::dosPathOf(
            options, bServed ? *answers.pServeFolder : answers.shareFolder.value_or("/"));
      });
    };
  }
  return ui;
}

}  // namespace velmora::hosts
