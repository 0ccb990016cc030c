/*
 * Carries typed lines through the participants' plug-ins and turns what comes back into transcript
 * entries, notify calls and file transfers. type() offers a line to the speaker's plug-in;
 * whatever is to enter the conversation then goes through send(), which sorts it into a notify
 * message, shown chat or files. A reply to a notify message goes into send() again, so send() and
 * deliverNotify() recurse and share m_nDepth as their brake. Failed calls and transfers are
 * gathered in a LineOutcome that is handed down by reference.
 */
#include "hosts/chat/Conversation.h"

#include "hosts/common/TypedLine.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

// A reply may itself be a notify message that draws another reply; past this many the host
// stops carrying them.
constexpr int kMaxReplyDepth = 16;

}  // namespace

// Only references are kept, so the transcript and the transfer must outlive the conversation.
Conversation::Conversation(Transcript& transcript, FileTransfer& transfer)
    : m_transcript(transcript), m_transfer(transfer) {}

// The index stays good for the life of the conversation, because participants are only ever
// appended. The other methods use it without a range check.
std::size_t Conversation::add(std::unique_ptr<Participant> participant) {
  m_participants.push_back(std::move(participant));
  return m_participants.size() - 1;
}

std::optional<std::size_t> Conversation::find(std::string_view sName) const {
  for (std::size_t i = 0; i < m_participants.size(); ++i) {
    if (equalsIgnoringAsciiCase(m_participants[i]->name(), sName)) return i;
  }
  return std::nullopt;
}

LineOutcome Conversation::start() {
  LineOutcome outcome;
  for (const auto& participant : m_participants) {
    PublishInfo info;
    std::string sOperation;
    const CallOutcome started =
        participant->plugin().start(fromUtf8(participant->name() + "@velmora.invalid"),
                                    plugin::ObjectRef{participant.get()}, info, sOperation);
    // The participant stays in the conversation after a failed start; only the note about its
    // commands is left out.
    if (!started.bSucceeded) {
      reportFailure(*participant, sOperation, started, outcome);
      continue;
    }
    std::string sNote = participant->name() + " runs " + toUtf8(info.sPluginName);
    for (std::size_t i = 0; i < info.commands.size(); ++i) {
      // Two commands with the values "a" and "b", named A and B, give "NAME runs PLUGIN: /a (A),
      // /b (B)".
      sNote += i == 0 ? ": " : ", ";
      sNote += '/' + toUtf8(info.commands[i].sValue) + " (" + toUtf8(info.commands[i].sName) + ')';
    }
    m_transcript.note(sNote);
  }
  return outcome;
}

void Conversation::finish() {
  // There is no caller to hand the failures to, so they reach the transcript only.
  LineOutcome ignored;
  for (const auto& participant : m_participants) {
    const CallOutcome outcome = participant->plugin().finish();
    if (!outcome.bSucceeded) reportFailure(*participant, "Uninitialize", outcome, ignored);
  }
}

LineOutcome Conversation::type(std::size_t nSpeaker, const Text& sLine) {
  LineOutcome outcome;
  Participant& speaker = *m_participants[nSpeaker];
  // Set before the call, because the plug-in may open a window while it runs and
  // userInterfaceOpens() must then find the line to write.
  m_pendingCommand = PendingCommand{nSpeaker, sLine};
  const std::optional<CallOutcome> parsed = speaker.plugin().typeCommand(sLine, reference());
  if (!parsed) {
    // Dropped rather than flushed: send() enters the line as chat, and a flush would list it a
    // second time as a command.
    m_pendingCommand.reset();
    send(nSpeaker, sLine, outcome);
    return outcome;
  }
  if (!parsed->bSucceeded) {
    // The command goes in ahead of its failure. If a window has already caused it to be written,
    // this does nothing.
    flushPendingCommand();
    reportFailure(speaker, "ParseCommand", *parsed, outcome);
    return outcome;
  }
  if (parsed->bHandled) {
    flushPendingCommand();
  } else {
    // Not the plug-in's command: the line is chat like any other. If the call showed
    // something after all, the line is already in the transcript as a command.
    m_pendingCommand.reset();
    send(nSpeaker, sLine, outcome);
  }
  // Returned text is sent whatever the result says; the plug-in writes none when it says false.
  if (!parsed->sText.empty()) send(nSpeaker, parsed->sText, outcome);
  return outcome;
}

void Conversation::userInterfaceOpens() {
  flushPendingCommand();
}

void Conversation::flushPendingCommand() {
  if (!m_pendingCommand) return;
  const PendingCommand pending = std::move(*m_pendingCommand);
  // Cleared before the line is written, so a second flush for the same line finds nothing and the
  // command appears once.
  m_pendingCommand.reset();
  m_transcript.command(*m_participants[pending.nSpeaker], pending.sLine);
}

void Conversation::send(std::size_t nFrom, const Text& sText, LineOutcome& outcome) {
  // A notify message ends here: it is not shown as chat, and actionsFor() does not look through it
  // for files.
  if (const auto message = session::splitNotifyMessage(sText)) {
    deliverNotify(nFrom, message->sCode, message->sText, outcome);
    return;
  }
  const HostActions actions = m_participants[nFrom]->plugin().actionsFor(sText);
  // The conversation shows every line but the "#/dropfile " lines, joined with CR LF, its own
  // line break; a text of nothing but "#/dropfile " lines shows nothing.
  Text sShown;
  for (std::size_t i = 0; i < actions.messages.size(); ++i) {
    if (i > 0) sShown += kCrLf;
    sShown += actions.messages[i];
  }
  // A text with neither messages nor files still gets its chat entry, an empty one.
  if (!sShown.empty() || actions.files.empty()) m_transcript.chat(*m_participants[nFrom], sShown);
  // Each file goes to each other participant in turn: two files among three participants make four
  // transfers.
  for (const FileToSend& file : actions.files) {
    for (std::size_t nTo = 0; nTo < m_participants.size(); ++nTo) {
      if (nTo != nFrom) sendFile(nFrom, nTo, file, outcome);
    }
  }
}

void Conversation::deliverNotify(std::size_t nFrom, const Text& sCode, const Text& sText,
                                 LineOutcome& outcome) {
  const Participant& sender = *m_participants[nFrom];
  std::vector<const Participant*> receivers;
  for (std::size_t i = 0; i < m_participants.size(); ++i) {
    if (i != nFrom) receivers.push_back(m_participants[i].get());
  }
  // Written before the depth check, so a message that is no longer carried still appears in the
  // transcript.
  m_transcript.request(sender, receivers, sCode, sText);
  // The outermost message sees depth 0 and the sixteenth nested one sees 15; the seventeenth sees
  // 16 and stops. The 0 pushed below stands for no real error number, but it makes failed() true
  // for the line.
  if (m_nDepth >= kMaxReplyDepth) {
    m_transcript.note("the plug-ins keep answering each other; the host stops carrying it");
    outcome.failedCalls.push_back(0);
    return;
  }
  ++m_nDepth;
  const Text sContactName = fromUtf8(sender.name());
  for (std::size_t nTo = 0; nTo < m_participants.size(); ++nTo) {
    if (nTo == nFrom) continue;
    Participant& receiver = *m_participants[nTo];
    const CallOutcome answer =
        receiver.plugin().receiveNotify(sCode, sText, sContactName, reference());
    if (!answer.bSucceeded) {
      reportFailure(receiver, "ReceiveNotify", answer, outcome);
    } else if (!answer.sText.empty()) {
      // The reply is carried through with all the replies it draws before the next receiver gets
      // the original message. Text counts as an answer even when bHandled is false.
      send(nTo, answer.sText, outcome);
    } else if (!answer.bHandled) {
      m_transcript.unanswered(receiver, sCode);
    }
  }
  --m_nDepth;
}

void Conversation::sendFile(std::size_t nFrom, std::size_t nTo, const FileToSend& file,
                            LineOutcome& outcome) {
  const Participant& sender = *m_participants[nFrom];
  const Participant& receiver = *m_participants[nTo];
  // An empty native path means that no file was found for the name in the text, so the transfer is
  // not asked at all.
  if (file.nativePath.empty()) {
    m_transcript.fileFailed(sender, receiver, file.sDosPath,
                            "no such file: " + toUtf8(file.sProblem));
    ++outcome.nFailedTransfers;
    return;
  }
  // The callback holds references to this call's arguments, so a transfer may use it only until
  // send() returns.
  const Delivery delivery = m_transfer.send(
      sender, receiver, file.nativePath, [&](std::uint64_t nDone, std::uint64_t nTotal) {
        m_transcript.fileProgress(sender, receiver, nDone, nTotal);
      });
  if (delivery.bDelivered) {
    m_transcript.fileArrived(sender, receiver, file.sDosPath, delivery);
  } else {
    m_transcript.fileFailed(sender, receiver, file.sDosPath, delivery.sProblem);
    ++outcome.nFailedTransfers;
  }
}

void Conversation::reportFailure(const Participant& who, std::string_view sOperation,
                                 const CallOutcome& call, LineOutcome& outcome) {
  m_transcript.callFailed(who, sOperation, call.nErrorNumber, call.sErrorDescription);
  outcome.failedCalls.push_back(call.nErrorNumber);
}

}  // namespace velmora::hosts
