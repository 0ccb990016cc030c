/*
 * Builds the PluginUi for this host, replacing only the parts that UnattendedAnswers covers. A
 * part without an answer is left as PluginUi sets it up.
 */
#include "hosts/irc/HostServices.h"

#include "hosts/common/TypedLine.h"

namespace velmora::irc {
namespace {

// A window that draws nothing: showModal goes through the whole dialogue before it returns.
class ScriptedFormSurface final : public platform::FormSurface {
 public:
  explicit ScriptedFormSurface(Text sFolder) : m_sFolder(std::move(sFolder)) {}

  void removeCloseItem() override {}
  void setNormalState() override {}
  void refresh() override {}
  void hide() override { m_bShown = false; }

  void showModal(platform::FormModel& model) override {
    m_bShown = true;
    // The folder has to be opened first, because pressing the button stores the one chosen at that
    // moment.
    model.openDirectory(m_sFolder);
    model.pressSetDirectory();  // stores the root, tells the user and hides the window
    m_bShown = false;
  }

 private:
  Text m_sFolder;
  bool m_bShown = false;
};

}  // namespace

std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder) {
  return std::make_unique<ScriptedFormSurface>(std::move(sDosFolder));
}

hosts::PluginUi pluginUiFor(const platform::NativeOptions& options, Console& console,
                            UnattendedAnswers answers) {
  hosts::PluginUi ui;
  if (answers.bAcknowledgeNotices) {
    // console is held by reference and must outlive the returned PluginUi. The callback argument
    // is ignored; returning is the acknowledgement.
    ui.notice = [&console](const Text& sText, const std::function<void()>&) {
      bool bFirst = true;
      for (const Text& sLine : hosts::splitLines(sText)) {
        console.print((bFirst ? "[notice] " : "         ") + toUtf8(sLine));
        bFirst = false;
      }
    };
  }
  if (answers.shareFolder) {
    // The drive mapping is applied once, here; each window made later gets the same DOS path.
    ui.formSurface = [sFolder = platform::dosPathOf(options, *answers.shareFolder)](
                         std::unique_ptr<platform::FormSurface>) {
      return makeScriptedFormSurface(sFolder);
    };
  }
  return ui;
}

}  // namespace velmora::irc
