// The console's transcript: every event of the conversation as a line that starts with the
// host clock's time ("hh:nn:ss "), later lines of the same event indented below it. The same
// lines go to a terminal and to a file, so scripted sessions can be compared with a golden
// transcript; a terminal also gets colours and a progress bar for large files.
//
//   10:00:03 contact> /xclient dir            a command the plug-in took (nothing is sent)
//   10:00:03 contact -> you: [dir--] !dir     a notify message between the plug-ins
//   10:00:03 you: [Archive] [Music] ...       a message in the conversation
//   10:00:04 * ...                            the host's remarks, notices, windows, files
//   10:00:05 ! ...                            a failed call or a file that could not be sent
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hosts/chat/HostClock.h"
#include "hosts/chat/Transcript.h"

namespace velmora::hosts::chat {

struct ConsoleStyle {
  bool bColour = false;       // ANSI colours
  bool bProgressBar = false;  // a bar that redraws itself in place (a terminal only)
};

class ConsoleTranscript final : public Transcript {
 public:
  ConsoleTranscript(std::ostream& output, const HostClock& clock, ConsoleStyle style = {});

  void note(std::string_view sText) override;
  void command(const Participant& who, TextView sLine) override;
  void chat(const Participant& from, TextView sText) override;
  void request(const Participant& from, const std::vector<const Participant*>& to, TextView sCode,
               TextView sText) override;
  void unanswered(const Participant& who, TextView sCode) override;
  void callFailed(const Participant& who, std::string_view sOperation, std::int32_t nNumber,
                  TextView sDescription) override;
  void fileProgress(const Participant& from, const Participant& to, std::uint64_t nDone,
                    std::uint64_t nTotal) override;
  void fileArrived(const Participant& from, const Participant& to, TextView sDosPath,
                   const Delivery& delivery) override;
  void fileFailed(const Participant& from, const Participant& to, TextView sDosPath,
                  std::string_view sProblem) override;

  // What the plug-ins' user interface shows, which the conversation does not see.
  /// A notice: the box, and "[ OK ]" when the host acknowledges it itself.
  void notice(const std::string& sWho, TextView sText, bool bAcknowledged);
  /// The configuration window opens at a directory.
  void windowOpened(const std::string& sWho, TextView sLabel, TextView sDirectory);
  /// One thing done in the configuration window, and where the window is after it.
  void windowStep(const std::string& sWho, std::string_view sAction, TextView sDirectory);
  void windowStepFailed(const std::string& sWho, std::string_view sAction,
                        std::string_view sProblem);
  /// A remark of the host that is a problem (a script line that failed, say).
  void problem(std::string_view sText);

 private:
  enum class Tone { Plain, Name, Note, Problem, Request };
  std::string paint(std::string_view sText, Tone tone) const;
  /// Writes the time, the head and the text's lines, later lines indented.
  void entry(const std::string& sHead, TextView sText);
  void clearProgressBar();

  std::ostream& m_output;
  const HostClock& m_clock;
  ConsoleStyle m_style;
  bool m_bBarShown = false;
};

/// The notice box as the console draws it: the title "MSN Messenger Velmora" in the top rule,
/// the text's lines inside.
std::vector<std::string> noticeBox(TextView sText);

/// The text's lines, split at CR LF or LF.
std::vector<std::string> linesOf(TextView sText);

}  // namespace velmora::hosts::chat
