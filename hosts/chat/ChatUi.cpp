#include "hosts/chat/ChatUi.h"

#include "platform/Error.h"

namespace velmora::hosts::chat {
namespace {

Text joinDirectory(TextView sDirectory, TextView sName) {
  Text sPath(sDirectory);
  if (!sPath.ends_with(u'\\')) sPath += u'\\';
  return sPath + Text(sName);
}

}  // namespace

Text parentDirectory(TextView sDirectory) {
  while (sDirectory.size() > 3 && sDirectory.ends_with(u'\\')) sDirectory.remove_suffix(1);
  const std::size_t nCut = sDirectory.rfind(u'\\');
  if (nCut == TextView::npos) return Text(sDirectory);
  if (nCut <= 2) return Text(sDirectory.substr(0, 3));
  return Text(sDirectory.substr(0, nCut));
}

// The window's surface: the platform's console window while the user answers it, the
// script's answers while a script plays. The plug-in creates it once and keeps it for its
// life, so it decides each time it is shown.
class ChatFormSurface final : public platform::FormSurface {
 public:
  ChatFormSurface(ChatUi& ui, std::string sWho, std::unique_ptr<platform::FormSurface> platform)
      : m_ui(ui), m_sWho(std::move(sWho)), m_platform(std::move(platform)) {}

  // Where the platform's window is a real one that the plug-in shows itself (Windows), there
  // is no platform surface here, only the script's answers.
  void removeCloseItem() override {
    if (m_platform) m_platform->removeCloseItem();
  }
  void setNormalState() override {
    if (m_platform) m_platform->setNormalState();
  }
  void refresh() override {
    if (m_platform) m_platform->refresh();
  }
  void hide() override {
    m_bShown = false;
    if (m_platform) m_platform->hide();
  }

  void showModal(platform::FormModel& model) override {
    m_ui.m_conversation.userInterfaceOpens();
    m_ui.m_transcript.windowOpened(m_sWho, model.labelText(), model.directoryPath());
    if (!m_ui.scripted()) {
      if (m_platform) m_platform->showModal(model);
      return;
    }
    m_bShown = true;
    while (m_bShown) {
      const std::optional<WindowAnswer> answer = m_ui.m_answers->nextWindowAnswer(m_sWho);
      if (!answer) {
        m_bShown = false;
        throw Error(ErrorNumber::InputPastEnd,
                    u"the configuration window got no answer before \"Set Directory\"");
      }
      carryOut(model, *answer);
    }
  }

 private:
  void carryOut(platform::FormModel& model, const WindowAnswer& answer) {
    const std::string sAction = answer.describe();
    try {
      switch (answer.kind) {
        case WindowAnswer::Kind::Set:
          // Said first: pressing the button shows a notice before the window hides.
          m_ui.m_transcript.windowStep(m_sWho, sAction, {});
          model.pressSetDirectory();
          return;
        case WindowAnswer::Kind::Up:
          model.openDirectory(parentDirectory(model.directoryPath()));
          break;
        case WindowAnswer::Kind::Drive:
          model.changeDrive(fromUtf8(answer.sArgument) + u":");
          break;
        case WindowAnswer::Kind::Open:
        case WindowAnswer::Kind::OpenNumber:
          if (!open(model, answer)) return fail(sAction, "no such subdirectory");
          break;
      }
    } catch (const Error& error) {
      return fail(sAction, toUtf8(error.description()));
    }
    m_ui.m_transcript.windowStep(m_sWho, sAction, model.directoryPath());
  }

  // Opens the subdirectory that the answer names, by its name (without regard to case) or by
  // its number in the list; false when there is none.
  static bool open(platform::FormModel& model, const WindowAnswer& answer) {
    const std::size_t nCount = model.subdirectoryCount();
    for (std::size_t i = 0; i < nCount; ++i) {
      const Text sName = model.subdirectoryName(i);
      const bool bMatch = answer.kind == WindowAnswer::Kind::OpenNumber
                              ? std::to_string(i + 1) == answer.sArgument
                              : lowerAscii(sName) == lowerAscii(fromUtf8(answer.sArgument));
      if (bMatch) {
        model.openDirectory(joinDirectory(model.directoryPath(), sName));
        return true;
      }
    }
    return false;
  }

  void fail(const std::string& sAction, const std::string& sProblem) {
    m_ui.m_transcript.windowStepFailed(m_sWho, sAction, sProblem);
    m_ui.m_answers->windowAnswerFailed();
  }

  ChatUi& m_ui;
  std::string m_sWho;
  std::unique_ptr<platform::FormSurface> m_platform;
  bool m_bShown = false;
};

ChatUi::ChatUi(Conversation& conversation, ConsoleTranscript& transcript, const HostClock& clock)
    : m_conversation(conversation), m_transcript(transcript), m_clock(clock) {}

PluginUi ChatUi::forParticipant(const std::string& sName) {
  PluginUi ui;
  ui.notice = [this, sName](const Text& sText, const std::function<void()>& platformNotice) {
    showNotice(sName, sText, platformNotice);
  };
  ui.formSurface = [this, sName](std::unique_ptr<platform::FormSurface> platformSurface)
      -> std::unique_ptr<platform::FormSurface> {
    return std::make_unique<ChatFormSurface>(*this, sName, std::move(platformSurface));
  };
  ui.clock = [this] { return m_clock.now(); };
  return ui;
}

void ChatUi::showNotice(const std::string& sWho, const Text& sText,
                        const std::function<void()>& platformNotice) {
  m_conversation.userInterfaceOpens();
  m_transcript.notice(sWho, sText, scripted());
  if (!scripted()) platformNotice();
}

}  // namespace velmora::hosts::chat
