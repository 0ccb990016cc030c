// Scripts for velmora-chat: a conversation written down, one typed line per script line, so
// that tests and demonstrations play it without anybody at the keyboard.
//
//   # a comment; blank lines are ignored too
//   @users you contact third   who takes part (before the first line that speaks)
//   you: /xdorvo on            "speaker: text": the speaker types the text (one blank after
//                              the colon is dropped, the rest is typed as it stands)
//   you: @window ..            an answer for the speaker's configuration window while it is
//   you: @window open share    open: "..", "open NAME", a number N (the N-th subdirectory),
//   you: @window drive E       "drive X" or "set" (press "Set Directory")
//   @expect error 5            the next typed line must fail with error 5 (a failed call)
//   @expect failure            the next typed line must fail somehow (a call or a file)
//   @wait 60                   the fixed clock moves on 60 seconds
//
// Every typed line and window answer moves the fixed clock on one second. A typed line that
// fails without an @expect before it, or an @expect that does not come true, makes the script
// fail.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::hosts::chat {

struct WindowAnswer {
  enum class Kind { Up, Open, OpenNumber, Drive, Set };
  Kind kind = Kind::Set;
  std::string sArgument;  // the name, the number or the drive letter
  /// The answer as the script wrote it, for the transcript.
  std::string describe() const;
};

struct Expectation {
  bool bFailure = false;           // the line must fail
  std::optional<int> errorNumber;  // ... with a failed call of this number
};

struct ScriptStep {
  enum class Kind { Typed, Window, Wait };
  Kind kind = Kind::Typed;
  int nLine = 0;  // where it stands in the script, from 1
  std::string sSpeaker;
  std::string sText;        // Typed: what the speaker types
  WindowAnswer window;      // Window
  long long nSeconds = 0;   // Wait
  Expectation expectation;  // Typed
};

struct Script {
  std::vector<std::string> users;  // from @users; empty when the script names none
  std::vector<ScriptStep> steps;
};

class ScriptError : public std::runtime_error {
 public:
  ScriptError(int nLine, const std::string& sMessage)
      : std::runtime_error(sMessage), m_nLine(nLine) {}
  /// The script line it is about, from 1.
  int line() const { return m_nLine; }

 private:
  int m_nLine;
};

/// Reads a script; raises ScriptError at the first line that is not of the forms above.
Script parseScript(const std::string& sSource);

/// Checks that every speaker is one of the users; raises ScriptError otherwise.
void checkSpeakers(const Script& script, const std::vector<std::string>& users);

}  // namespace velmora::hosts::chat
