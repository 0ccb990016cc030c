// Plays a script against a conversation: each typed line as its speaker typing it, the window
// answers to whichever configuration window is open, the clock moved on one second a line.
// Lines that fail where the script does not say they may, and expected failures that do not
// come, are told on the diagnostics stream and make play() return false.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "hosts/chat/ChatUi.h"
#include "hosts/chat/Script.h"

namespace velmora::hosts::chat {

class ScriptPlayer final : public WindowAnswers {
 public:
  ScriptPlayer(const Script& script, std::string sScriptName, Conversation& conversation,
               HostClock& clock, std::ostream& diagnostics,
               std::chrono::milliseconds pace = std::chrono::milliseconds{0});

  /// Plays every step; true when every line went as the script says.
  bool play();

  std::optional<WindowAnswer> nextWindowAnswer(const std::string& sWho) override;
  void windowAnswerFailed() override { ++m_nWindowFailures; }

 private:
  void playTyped(const ScriptStep& step);
  /// Before each line: the fixed clock moves on, a demonstration waits a moment.
  void beginLine();
  void complain(const ScriptStep& step, const std::string& sMessage);

  const Script& m_script;
  std::string m_sScriptName;
  Conversation& m_conversation;
  HostClock& m_clock;
  std::ostream& m_diagnostics;
  std::chrono::milliseconds m_pace;
  std::size_t m_nNext = 0;
  int m_nWindowFailures = 0;
  bool m_bAllWell = true;
};

}  // namespace velmora::hosts::chat
