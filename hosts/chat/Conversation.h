// One conversation between two or more messenger users, each with their own plug-in object,
// and the four services a plug-in relies on its host for:
//   1. a typed line that begins with a command word goes to the typist's ParseCommand, and a
//      line that no plug-in takes goes into the conversation as chat;
//   2. non-empty text that ParseCommand or ReceiveNotify hands back is sent into the
//      conversation from that user;
//   3. a sent text that begins with TAB and a five-character code is delivered to every other
//      participant's ReceiveNotify instead of being shown;
//   4. a "#/dropfile " line in a sent text makes the host send that file of the sender to every
//      other participant.
// A failed call is reported with its number and description, and the conversation goes on.
// What happens is told to a Transcript; files travel by a FileTransfer; both are injected, so
// the same conversation serves a console host and a network host.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/chat/FileTransfer.h"
#include "hosts/chat/Participant.h"
#include "hosts/chat/Transcript.h"

namespace velmora::hosts {

/// What went wrong while the host carried out one typed line.
struct LineOutcome {
  std::vector<std::int32_t> failedCalls;  // the error number of each failed call
  int nFailedTransfers = 0;
  bool failed() const { return !failedCalls.empty() || nFailedTransfers > 0; }
};

class Conversation {
 public:
  Conversation(Transcript& transcript, FileTransfer& transfer);
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  /// Adds a participant; call before start().
  std::size_t add(std::unique_ptr<Participant> participant);
  std::size_t size() const { return m_participants.size(); }
  Participant& participant(std::size_t nIndex) { return *m_participants[nIndex]; }
  /// The participant of a name, compared without regard to ASCII case.
  std::optional<std::size_t> find(std::string_view sName) const;

  /// Initializes every plug-in and reads what it publishes.
  LineOutcome start();
  /// Uninitializes every plug-in.
  void finish();

  /// A line that a participant typed.
  LineOutcome type(std::size_t nSpeaker, const Text& sLine);

  /// A plug-in is about to show something modal (a notice, its window) to its user: the typed
  /// command that led to it goes into the transcript first, so the transcript keeps the order
  /// in which things happened.
  void userInterfaceOpens();

  /// The conversation's identity, as the plug-ins receive it in oConversationWnd.
  plugin::ObjectRef reference() const { return plugin::ObjectRef{this}; }

 private:
  void send(std::size_t nFrom, const Text& sText, LineOutcome& outcome);
  void deliverNotify(std::size_t nFrom, const Text& sCode, const Text& sText, LineOutcome& outcome);
  void sendFile(std::size_t nFrom, std::size_t nTo, const FileToSend& file, LineOutcome& outcome);
  void reportFailure(const Participant& who, std::string_view sOperation, const CallOutcome& call,
                     LineOutcome& outcome);
  void flushPendingCommand();

  Transcript& m_transcript;
  FileTransfer& m_transfer;
  std::vector<std::unique_ptr<Participant>> m_participants;
  struct PendingCommand {
    std::size_t nSpeaker;
    Text sLine;
  };
  std::optional<PendingCommand> m_pendingCommand;
  int m_nDepth = 0;  // replies to replies, so that two plug-ins cannot talk each other to death
};

}  // namespace velmora::hosts
