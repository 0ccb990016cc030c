/*
 * Drives a conversation from the parsed steps and compares what happens with what the script
 * expects. The play loop and the window callbacks share one position in the script, so answers
 * used up while a typed line is being carried out are not played again. Complaints do not stop the
 * play; they are written out and turn the final result to false.
 */
#include "hosts/chat/ScriptPlayer.h"

#include <algorithm>
#include <thread>

namespace velmora::hosts::chat {

ScriptPlayer::ScriptPlayer(const Script& script, std::string sScriptName,
                           Conversation& conversation, HostClock& clock, std::ostream& diagnostics,
                           std::chrono::milliseconds pace)
    : m_script(script),
      m_sScriptName(std::move(sScriptName)),
      m_conversation(conversation),
      m_clock(clock),
      m_diagnostics(diagnostics),
      m_pace(pace) {}

bool ScriptPlayer::play() {
  while (m_nNext < m_script.steps.size()) {
    // The position moves on before the step runs, so that nextWindowAnswer, called during a typed
    // line, sees the step after it.
    const ScriptStep& step = m_script.steps[m_nNext++];
    switch (step.kind) {
      case ScriptStep::Kind::Wait:
        m_clock.advance(step.nSeconds);
        break;
      case ScriptStep::Kind::Window:
        // An answer gets here only when no open window took it.
        complain(step, "no configuration window of " + step.sSpeaker + " is open here");
        break;
      case ScriptStep::Kind::Typed:
        playTyped(step);
        break;
    }
  }
  return m_bAllWell;
}

void ScriptPlayer::beginLine() {
  m_clock.advance(1);
  if (m_pace.count() > 0) std::this_thread::sleep_for(m_pace);
}

void ScriptPlayer::playTyped(const ScriptStep& step) {
  beginLine();
  // Counts failures reported by windowAnswerFailed during this line alone; it has to be cleared
  // before type() runs.
  m_nWindowFailures = 0;
  const std::size_t nSpeaker = *m_conversation.find(step.sSpeaker);
  const LineOutcome outcome = m_conversation.type(nSpeaker, fromUtf8(step.sText));
  const bool bFailed = outcome.failed() || m_nWindowFailures > 0;
  const Expectation& expected = step.expectation;
  if (!expected.bFailure) {
    if (bFailed) complain(step, "the line failed, and the script does not expect it to");
  } else if (!bFailed) {
    // A line expected to fail with error 5 passes if 5 is among its failed calls, even beside
    // others. A file or window failure alone satisfies "@expect failure" but not a numbered one.
    complain(step, "the line was expected to fail, and it did not");
  } else if (expected.errorNumber &&
             std::find(outcome.failedCalls.begin(), outcome.failedCalls.end(),
                       *expected.errorNumber) == outcome.failedCalls.end()) {
    complain(step, "no call failed with error " + std::to_string(*expected.errorNumber));
  }
}

// Hands out the next step only if it is a window answer for this user; otherwise the position
// stays put and the step is left to the play loop.
std::optional<WindowAnswer> ScriptPlayer::nextWindowAnswer(const std::string& sWho) {
  if (m_nNext >= m_script.steps.size()) return std::nullopt;
  const ScriptStep& step = m_script.steps[m_nNext];
  if (step.kind != ScriptStep::Kind::Window || step.sSpeaker != sWho) return std::nullopt;
  ++m_nNext;
  // An answer takes its own second: a typed line with two window answers moves the clock by three.
  beginLine();
  return step.window;
}

void ScriptPlayer::complain(const ScriptStep& step, const std::string& sMessage) {
  m_diagnostics << m_sScriptName << ":" << step.nLine << ": " << sMessage << "\n";
  m_bAllWell = false;
}

}  // namespace velmora::hosts::chat
