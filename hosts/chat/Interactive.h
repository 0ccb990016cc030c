// The interactive conversation: a prompt that names the current speaker, the host's commands
// and everything else typed into the conversation as that speaker.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/chat/ConsoleTranscript.h"
#include "hosts/chat/Conversation.h"
#include "hosts/chat/LineReader.h"

namespace velmora::hosts::chat {

class InteractiveSession {
 public:
  InteractiveSession(Conversation& conversation, ConsoleTranscript& transcript, LineReader& reader,
                     HostClock& clock, bool bReplaceTypedLine);

  /// Reads and carries out lines until .quit or the end of the input.
  void run(std::size_t nSpeaker);

 private:
  /// The lines that Tab completes to: the host's commands and the plug-in's.
  std::vector<std::string> completions() const;
  /// False when the user leaves.
  bool carryOut(const std::string& sLine);
  void switchTo(const std::string& sName);
  void listParticipants();
  void listFiles(const std::string& sName);

  Conversation& m_conversation;
  ConsoleTranscript& m_transcript;
  LineReader& m_reader;
  HostClock& m_clock;
  bool m_bReplaceTypedLine;
  std::size_t m_nSpeaker = 0;
};

}  // namespace velmora::hosts::chat
