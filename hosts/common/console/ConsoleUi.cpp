#include "hosts/common/console/ConsoleUi.h"

#include "hosts/common/TypedLine.h"

namespace velmora::hosts {
namespace {

class ScriptedFormSurface final : public platform::FormSurface {
 public:
  explicit ScriptedFormSurface(Text sFolder) : m_sFolder(std::move(sFolder)) {}

  void removeCloseItem() override {}
  void setNormalState() override {}
  void refresh() override {}
  void hide() override { m_bShown = false; }

  void showModal(platform::FormModel& model) override {
    m_bShown = true;
    model.openDirectory(m_sFolder);
    model.pressSetDirectory();  // stores the root, tells the user and hides the window
    m_bShown = false;
  }

 private:
  Text m_sFolder;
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
  return std::make_unique<ScriptedFormSurface>(std::move(sDosFolder));
}

PluginUi pluginUiFor(const platform::NativeOptions& options, Console& console,
                     UnattendedAnswers answers) {
  PluginUi ui;
  if (answers.bAcknowledgeNotices) {
    ui.notice = [&console](const Text& sText, const std::function<void()>&) {
      bool bFirst = true;
      for (const Text& sLine : splitLines(sText)) {
        console.print((bFirst ? "[notice] " : "         ") + toUtf8(sLine));
        bFirst = false;
      }
    };
  }
  if (answers.shareFolder) {
    ui.formSurface = [sFolder = platform::dosPathOf(options, *answers.shareFolder)](
                         std::unique_ptr<platform::FormSurface>) {
      return makeScriptedFormSurface(sFolder);
    };
  }
  return ui;
}

}  // namespace velmora::hosts
