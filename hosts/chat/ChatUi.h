// The plug-ins' user interface inside velmora-chat: the notices and the configuration window
// of every participant. Interactively they are the core's console stand-ins (a box that waits
// for Enter, the console window); while a script plays, notices are printed and acknowledged
// and the window is answered from the script's "@window" lines. Either way the transcript says
// whose notice or window it is, in the order things happen.
#pragma once

#include <optional>
#include <string>

#include "hosts/chat/ConsoleTranscript.h"
#include "hosts/chat/Conversation.h"
#include "hosts/chat/Script.h"
#include "hosts/common/PluginFactory.h"

namespace velmora::hosts::chat {

/// Where a scripted window gets its answers.
class WindowAnswers {
 public:
  virtual ~WindowAnswers() = default;
  /// The script's next answer for sWho's window, when the next step is one; nothing otherwise.
  virtual std::optional<WindowAnswer> nextWindowAnswer(const std::string& sWho) = 0;
  /// An answer could not be carried out (no such entry, a directory that cannot be read).
  virtual void windowAnswerFailed() = 0;
};

class ChatUi {
 public:
  ChatUi(Conversation& conversation, ConsoleTranscript& transcript, const HostClock& clock);

  /// From now on notices and windows follow the script (answers) or, with null, the user.
  void followScript(WindowAnswers* answers) { m_answers = answers; }
  bool scripted() const { return m_answers != nullptr; }

  /// What the plug-in of the participant sName reaches in the host.
  PluginUi forParticipant(const std::string& sName);

 private:
  friend class ChatFormSurface;
  void showNotice(const std::string& sWho, const Text& sText,
                  const std::function<void()>& platformNotice);

  Conversation& m_conversation;
  ConsoleTranscript& m_transcript;
  const HostClock& m_clock;
  WindowAnswers* m_answers = nullptr;
};

/// The directory above a DOS-style directory ("E:\share" gives "E:\"); a drive's top
/// directory is its own parent.
Text parentDirectory(TextView sDirectory);

}  // namespace velmora::hosts::chat
