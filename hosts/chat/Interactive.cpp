/*
 * Runs the prompt: reads a line as the current speaker, lets parseHostCommand() sort it, and
 * either carries out a host command or hands the text to Conversation::type(). m_nSpeaker is the
 * state that links the rounds: switchTo() changes it, and the prompt, the chat and the listings
 * read it. Answers go to the transcript, so they appear among the conversation's own lines.
 */
#include "hosts/chat/Interactive.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "hosts/chat/HostCommand.h"
#include "hosts/chat/Terminal.h"

namespace velmora::hosts::chat {
namespace {

std::size_t columnsOf(std::string_view sText) {
  return static_cast<std::size_t>(std::count_if(sText.begin(), sText.end(), [](char c) {
    // Counts the bytes that do not continue a UTF-8 character, taking one column for each
    // character: "é" is C3 A9, of which only C3 counts.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

InteractiveSession::InteractiveSession(Conversation& conversation, ConsoleTranscript& transcript,
                                       LineReader& reader, HostClock& clock, bool bReplaceTypedLine)
    : m_conversation(conversation),
      m_transcript(transcript),
      m_reader(reader),
      m_clock(clock),
      m_bReplaceTypedLine(bReplaceTypedLine) {}

void InteractiveSession::run(std::size_t nSpeaker) {
  m_nSpeaker = nSpeaker;
  // Offered once, so all participants must have been added before run().
  m_reader.offerCompletions(completions());
  for (;;) {
    // Built anew each round, because the line before may have changed the speaker.
    const std::string sPrompt = m_conversation.participant(m_nSpeaker).name() + "> ";
    const std::optional<std::string> line = m_reader.readLine(sPrompt);
    if (!line) break;
    // The transcript line with its time takes the place of what was typed.
    if (m_bReplaceTypedLine && m_reader.echoes()) {
      eraseTypedLine(std::cout, columnsOf(sPrompt) + columnsOf(*line));
    }
    if (line->find_first_not_of(' ') == std::string::npos) continue;
    // Moved before the line is carried out, so that its entries bear the new time. Host commands
    // take their second as well; blank lines take none.
    m_clock.advance(1);
    if (!carryOut(*line)) break;
  }
}

std::vector<std::string> InteractiveSession::completions() const {
  std::vector<std::string> lines{".who", ".help", ".quit", ".as"};
  for (std::size_t i = 0; i < m_conversation.size(); ++i) {
    const std::string& sName = m_conversation.participant(i).name();
    lines.push_back(".as " + sName);
    lines.push_back(".files " + sName);
  }
  for (const char* sWord : {"on", "off", "setdir", "status", "forceend", "help"}) {
    lines.push_back(std::string("/xdorvo ") + sWord);
  }
  // "cd " and "get " end in a blank because an argument follows.
  for (const char* sWord : {"begin", "status", "dir", "cd ", "cd ..", "get ", "end", "help"}) {
    lines.push_back(std::string("/xclient ") + sWord);
  }
  return lines;
}

bool InteractiveSession::carryOut(const std::string& sLine) {
  const HostCommand command = parseHostCommand(sLine);
  switch (command.kind) {
    case HostCommand::Kind::Chat:
      // The outcome can be dropped here, because each failure has already been written to the
      // transcript.
      m_conversation.type(m_nSpeaker, fromUtf8(command.sArgument));
      break;
    case HostCommand::Kind::As:
      switchTo(command.sArgument);
      break;
    case HostCommand::Kind::Who:
      listParticipants();
      break;
    case HostCommand::Kind::Files:
      listFiles(command.sArgument.empty() ? m_conversation.participant(m_nSpeaker).name()
                                          : command.sArgument);
      break;
    case HostCommand::Kind::Help:
      m_transcript.note(hostCommandHelp());
      break;
    case HostCommand::Kind::Quit:
      return false;
    case HostCommand::Kind::Unknown:
      m_transcript.problem("no host command ." + command.sArgument +
                           " (.help lists them; start the line with .. to send it as chat)");
      break;
  }
  return true;
}

void InteractiveSession::switchTo(const std::string& sName) {
  if (sName.empty()) {
    // Wraps round: with three participants, the one after index 2 is index 0.
    m_nSpeaker = (m_nSpeaker + 1) % m_conversation.size();
  } else if (const auto nIndex = m_conversation.find(sName)) {
    m_nSpeaker = *nIndex;
  } else {
    m_transcript.problem(sName + " is not in this conversation (.who lists who is)");
    return;
  }
  m_transcript.note("now speaking as " + m_conversation.participant(m_nSpeaker).name());
}

void InteractiveSession::listParticipants() {
  for (std::size_t i = 0; i < m_conversation.size(); ++i) {
    const Participant& participant = m_conversation.participant(i);
    const ParticipantPlace& place = participant.place();
    m_transcript.note(participant.name() + (i == m_nSpeaker ? " (speaking)" : "") +
                      ": plug-in folder " + place.sShownPluginFolder + " (" +
                      toUtf8(place.options.sOwnFolder) + "), files arrive in " +
                      place.sShownReceivedFolder);
  }
}

void InteractiveSession::listFiles(const std::string& sName) {
  const auto nIndex = m_conversation.find(sName);
  if (!nIndex) {
    m_transcript.problem(sName + " is not in this conversation (.who lists who is)");
    return;
  }
  const ParticipantPlace& place = m_conversation.participant(*nIndex).place();
  std::vector<std::filesystem::directory_entry> entries;
  std::error_code error;
  // With the error code, a folder that does not exist yet gives an empty listing instead of an
  // exception, and the list then says "none yet". LocalCopyTransfer creates the folder only when
  // it delivers a file.
  for (const auto& entry : std::filesystem::directory_iterator(place.receivedFolder, error)) {
    if (entry.is_regular_file()) entries.push_back(entry);
  }
  // A directory is read in no particular order; sorting by path keeps the list the same from one
  // call to the next.
  std::sort(entries.begin(), entries.end());
  std::ostringstream list;
  list << "files that arrived for " << sName << " in " << place.sShownReceivedFolder << ":";
  for (const auto& entry : entries) {
    list << "\n  " << entry.path().filename().string() << " (" << entry.file_size(error)
         << " bytes)";
  }
  if (entries.empty()) list << " none yet";
  m_transcript.note(list.str());
}

}  // namespace velmora::hosts::chat
