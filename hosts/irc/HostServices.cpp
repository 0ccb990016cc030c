#include "hosts/irc/HostServices.h"

#include <sstream>

namespace velmora::irc {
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

std::unique_ptr<platform::FormSurface> makeScriptedFormSurface(Text sDosFolder) {
  return std::make_unique<ScriptedFormSurface>(std::move(sDosFolder));
}

HostServices::HostServices(const platform::NativeOptions& options, Console& console,
                           UnattendedAnswers answers)
    : ForwardingServices(platform::makeNativeServices(options)),
      m_options(options),
      m_console(console),
      m_answers(std::move(answers)) {}

void HostServices::showNotice(const Text& sText) {
  if (!m_answers.bAcknowledgeNotices) {
    inner().showNotice(sText);
    return;
  }
  std::istringstream lines(toUtf8(sText));
  std::string sLine;
  bool bFirst = true;
  while (std::getline(lines, sLine)) {
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    m_console.print((bFirst ? "[notice] " : "         ") + sLine);
    bFirst = false;
  }
}

std::unique_ptr<platform::FormSurface> HostServices::createFormSurface() {
  if (!m_answers.shareFolder) return inner().createFormSurface();
  return makeScriptedFormSurface(platform::dosPathOf(m_options, *m_answers.shareFolder));
}

}  // namespace velmora::irc
