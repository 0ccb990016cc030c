/*
 * Passes commands, requests and answers between a chat transport and a plug-in that is confined to
 * one worker thread. Work for the plug-in is posted there with its inputs gathered beforehand, and
 * what comes of a command or request is posted back through m_transport, where the session holder,
 * the limits and the deliveries are handled. start has to succeed before anything can be answered:
 * until then m_plugin is null, typed commands get no reply and contacts' requests are reported as
 * not answered. The session holder is part of each conversation reference, so it is brought up to
 * date before a reference is built.
 */
#include "hosts/common/console/ServingHost.h"

#include <algorithm>
#include <future>

#include "commands/CommandParser.h"

#include "hosts/common/console/ConsoleLines.h"
#include "hosts/common/console/ConsolePlugin.h"
#include "hosts/common/console/HostCommandLine.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

std::vector<std::string> utf8Lines(const std::vector<Text>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const Text& sLine : lines) out.push_back(toUtf8(sLine));
  return out;
}

// The two commands a user types to serve a folder, run on the plug-in's thread.
std::optional<std::string> switchOnAt(HostedPlugin& plugin, const std::filesystem::path& folder,
                                      std::string& sWindowFolder, plugin::ObjectRef oConversation) {
  // With an error_code the test gives false instead of throwing, so a missing folder and one that
  // cannot be examined are both reported as text. An exception here would leave the plug-in's
  // thread function and end the program.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return "the share " + folder.string() + " does not exist or is no folder";
  }
  // Stored before setdir is typed, because the configuration window that command opens is answered
  // from this string.
  sWindowFolder = folder.string();
  // The order matters: the folder is set before serving is switched on, and the first failure
  // returns, so "on" is not typed after a setdir that failed.
  for (const TextView sWord : {TextView(u"setdir"), TextView(u"on")}) {
    const Text sCommand = Text(commands::kServerCommandWord) + u" " + Text(sWord);
    const std::optional<HostAnswer> answer = answerTypedLine(plugin, sCommand, oConversation);
    if (!answer || !answer->call.bHandled) return toUtf8(sCommand) + " was not taken";
    if (!answer->call.bSucceeded) {
      return toUtf8(sCommand) + " failed: " + toUtf8(answer->call.failureText());
    }
  }
  return std::nullopt;
}

}  // namespace

// Counts from the text alone: "[A] [B] " on the first line and "x.txt,y.txt" on the second give 2
// folders and 1 + 1 files, so 4. An answer of fewer than two lines counts as 0.
std::size_t listedEntries(const std::vector<Text>& lines) {
  if (lines.size() < 2) return 0;
  std::size_t nEntries = 0;
  const Text& sFolders = lines[0];
  // Each closing "] " stands for one folder. The search resumes 2 characters on, past the match:
  // in "[A] [B] " it finds positions 2 and 6, then nothing.
  for (std::size_t nAt = sFolders.find(u"] "); nAt != Text::npos;
       nAt = sFolders.find(u"] ", nAt + 2)) {
    ++nEntries;
  }
  // One comma separates two files, hence the extra 1; the test for an empty line keeps "no files"
  // from counting as one.
  if (!lines[1].empty()) nEntries += 1 + std::ranges::count(lines[1], u',');
  return nEntries;
}

std::string shownRequest(std::string_view sRequest) {
  // substr(1) drops the first character whatever it is, and would throw on an empty string, hence
  // the test.
  return printable(sRequest.empty() ? sRequest : sRequest.substr(1));
}

// ---- The plug-in's thread ----------------------------------------------------------------

PluginThread::PluginThread()
    : m_thread([this] {
        // The thread starts inside the constructor, which works because m_thread is the last
        // member declared: the mutex, the queue and the flag exist before this loop reads them.
        for (;;) {
          std::function<void()> task;
          {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return !m_tasks.empty() || m_bClosed; });
            // Closing alone does not end the loop; the queue must be empty too. Tasks posted
            // before the close therefore still run, and ~ServingHost relies on that to destroy the
            // plug-in here.
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
          }
          // Run with the mutex released, so that others, or the task itself, can post meanwhile.
          // Nothing catches an exception here, so a task must deal with its own.
          task();
        }
      }) {}

// Blocks until the queued tasks have run. It must not be called from one of those tasks, as a
// thread cannot join itself.
PluginThread::~PluginThread() {
  {
    const std::lock_guard lock(m_mutex);
    m_bClosed = true;
  }
  m_ready.notify_all();
  m_thread.join();
}

void PluginThread::post(std::function<void()> task) {
  {
    const std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_ready.notify_one();
}

// ---- The core ----------------------------------------------------------------------------

ServingHost::ServingHost(Console& console, ContactTransport& transport, HostWording wording,
                         RequestRate rate)
    : m_console(console),
      m_transport(transport),
      m_wording(wording),
      m_limits(rate),
      m_pluginThread(std::make_unique<PluginThread>()) {}

// The three steps depend on their order. The plug-in's end is queued behind the work already
// posted, then the console releases a task that may be waiting for the user, and only then is the
// thread joined. Joining before endOfInput could wait for ever on an open notice.
ServingHost::~ServingHost() {
  m_pluginThread->post([this] { m_plugin.reset(); });
  m_console.endOfInput();  // a notice still waiting for Enter gives way
  m_pluginThread.reset();
}

void ServingHost::start(const PluginStarter& starter) {
  PublishInfo published;
  // The work fills the local published by reference, so this call must not return before the work
  // has run; the lines below then read it without a lock.
  runAndWait([this](std::function<void()> work) { m_pluginThread->post(std::move(work)); },
             [&] { m_plugin = starter(published); });
  m_console.print(pluginLoadedLine(published));
  m_console.print("*** " + std::string(m_wording.sHostCommands));
  const std::string sTo = m_transport.conversation();
  if (!sTo.empty()) m_console.print("*** conversation with " + m_transport.shownName(sTo));
}

// Blocks the caller until both commands have run. Called on the plug-in's thread it would wait for
// a task queued behind itself.
std::optional<std::string> ServingHost::serveAt(const std::filesystem::path& folder,
                                                std::shared_ptr<std::string> pWindowFolder) {
  const plugin::ObjectRef oConversation = conversationWith({});
  std::promise<std::optional<std::string>> ended;
  std::future<std::optional<std::string>> outcome = ended.get_future();
  // Capturing by reference is enough here, since outcome.get() keeps the locals and arguments
  // alive until the task has set the value.
  m_pluginThread->post([&] {
    ended.set_value(m_plugin ? switchOnAt(*m_plugin, folder, *pWindowFolder, oConversation)
                             : std::optional<std::string>("the plug-in is not running"));
  });
  return outcome.get();
}

void ServingHost::serveAtLater(const std::filesystem::path& folder,
                               std::shared_ptr<std::string> pWindowFolder,
                               std::function<void(std::optional<std::string> sError)> done) {
  const plugin::ObjectRef oConversation = conversationWith({});
  // Unlike in serveAt, this function returns before the task runs, so the folder, the shared
  // string and done are captured by value.
  m_pluginThread->post([this, folder, pWindowFolder, oConversation, done = std::move(done)] {
    std::optional<std::string> sError =
        m_plugin ? switchOnAt(*m_plugin, folder, *pWindowFolder, oConversation)
                 : std::optional<std::string>("the plug-in is not running");
    m_transport.post([done, sError = std::move(sError)] { done(sError); });
  });
}

// Reads m_sSessionHolder and m_conversations without a lock, so callers build the reference before
// they post to the plug-in's thread and capture the result. The holder's key goes along with the
// contact's and is empty while no session is open.
plugin::ObjectRef ServingHost::conversationWith(const std::string& sTo) {
  const std::string sHolder =
      m_sSessionHolder.empty() ? std::string() : m_transport.contactKey(m_sSessionHolder);
  return m_conversations.of(m_transport.contactKey(sTo), sHolder);
}

// Without a plug-in or an answer, then is skipped and nothing is printed. contactAsks posts for
// itself instead, because it has to release the contact's place and report even when there is no
// answer.
void ServingHost::askPlugin(Call call, Then then) {
  m_pluginThread->post([this, call = std::move(call), then = std::move(then)] {
    std::optional<HostAnswer> answer;
    if (m_plugin) answer = call(*m_plugin);
    m_transport.post([then, answer = std::move(answer)] {
      if (answer) then(*answer);
    });
  });
}

// ---- What the local user types -----------------------------------------------------------

void ServingHost::typed(const std::string& sRawLine) {
  std::string sLine = sRawLine;
  // Removes one carriage return left by a CR LF line end; a line that held nothing else is then
  // ignored as empty.
  if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
  if (sLine.empty()) return;
  // Taken once and captured below: the plug-in's answer comes later, when the user may have picked
  // another conversation, and it still belongs to this one.
  const std::string sTo = m_transport.conversation();
  // The one rule of the hosts: "/" and a word is a command; "/" alone and "/ x" are chat.
  if (const auto command = splitCommandLine(fromUtf8(sLine))) {
    const auto [sWord, sRest] = splitHostCommand(sLine);
    // The transport has the first say, so a word it takes does not reach the plug-in.
    if (m_transport.hostCommand(sWord, sRest)) return;
    // The plug-in ends its session on these: nobody holds it any more.
    const commands::Action action =
        commands::parseCommand(command->sCommand, command->sCommandArg).action;
    // Cleared before conversationWith is called below, so that the reference handed over with this
    // command already names no holder. This happens when the line is typed, without waiting for
    // the plug-in's answer.
    if (action == commands::Action::ForceEnd || action == commands::Action::ServerOff) {
      m_sSessionHolder.clear();
    }
    // Every other command word is the plug-in's to take or refuse.
    const plugin::ObjectRef oConversation = conversationWith(sTo);
    const Text sCommand = fromUtf8(sLine);
    askPlugin(
        [sCommand, oConversation](HostedPlugin& plugin) {
          return answerTypedLine(plugin, sCommand, oConversation);
        },
        [this, sTo](const HostAnswer& answer) { deliverTyped(sTo, answer); });
    return;
  }
  if (sTo.empty()) {
    m_console.print("*** not sent: pick a conversation first with " +
                    std::string(m_wording.sPickConversation));
    return;
  }
  // Announced before the line is sent, so that a contact who answers at once finds the file
  // already expected.
  if (mayBeAnsweredWithFile(fromUtf8(sLine))) m_transport.expectFile(sTo);
  m_transport.sendTyped(sTo, sLine);
  m_console.print("-> " + m_transport.shownName(sTo) + ": " + printable(sLine));
}

// Runs after the plug-in has answered a typed command, with the conversation of that earlier
// moment; sTo is empty when none was picked, which typedVerdict is told.
void ServingHost::deliverTyped(const std::string& sTo, const HostAnswer& answer) {
  const TypedVerdict verdict =
      typedVerdict(answer.call, !sTo.empty(), m_wording.sHostCommands, m_wording.sPickConversation);
  if (!verdict.sConsoleLine.empty()) m_console.print(verdict.sConsoleLine);
  if (!verdict.bSend) return;
  // Each line goes alone: a request must be the whole of its message.
  for (const Text& sMessage : answer.actions.messages) {
    const std::string sText = toUtf8(sMessage);
    if (sText.empty()) continue;
    // Only notify messages are held to the length limit; other text goes to the transport
    // unchecked. One that is too long is skipped, and the messages after it are still sent.
    if (session::splitNotifyMessage(sMessage)) {
      // A request cut in two would reach the other side as a shorter request and some chat.
      if (const auto sWhy = m_transport.requestTooLong(sTo, sText)) {
        m_console.print("*** not sent: " + *sWhy);
        continue;
      }
    }
    // The answer may be a file: the host then expects one from that contact.
    if (mayBeAnsweredWithFile(sMessage)) m_transport.expectFile(sTo);
    m_transport.sendTyped(sTo, sText);
    m_console.print(sentLine(m_transport.shownName(sTo), sText));
  }
  // The local user asked for this, so a file that cannot be sent is reported on the console only.
  offerFiles(sTo, answer.actions.files, false);
}

// ---- What contacts ask -------------------------------------------------------------------

bool ServingHost::admit(const std::string& sTo, bool bQueued) {
  const std::string sKey = m_transport.contactKey(sTo);
  const auto now = RequestLimits::Clock::now();
  const RequestLimits::Verdict verdict =
      bQueued ? m_limits.admit(sKey, now) : m_limits.admitUnqueued(sKey, now);
  if (verdict == RequestLimits::Verdict::Take) return true;
  if (verdict == RequestLimits::Verdict::TurnAway) {
    m_console.print("*** too many requests from " + m_transport.shownName(sTo) +
                    ": dropped until they slow down");
    m_transport.sendNote(sTo, kTooManyRequests);
  }
  return false;
}

bool ServingHost::mayAnswerItself(const std::string& sTo) {
  return admit(sTo, false);
}

void ServingHost::contactAsks(const std::string& sTo, const std::string& sIdentity,
                              const Text& sChat, bool bPlain) {
  // The request as the audit shows it: a notify message without its leading TAB.
  const std::string sText = bPlain ? toUtf8(sChat) : shownRequest(toUtf8(sChat));
  // A request turned away is not shown: a flood costs the console one line.
  if (!admit(sTo, true)) {
    // The console stays quiet about the text, but the observer still hears of each request turned
    // away.
    observe(sIdentity, sText, Refused{std::string(kTooManyRequests)});
    return;
  }
  // A notify request already went through printable in shownRequest, while plain text is still raw
  // here and is made printable now.
  m_console.print("* " + m_transport.shownName(sTo) +
                  (bPlain ? " types: " + printable(sText) : " requests: " + sText));
  const Text sName = fromUtf8(sIdentity);
  const plugin::ObjectRef oConversation = conversationWith(sTo);
  const PlainWording plainWording = m_wording.plain;
  const std::string sKey = m_transport.contactKey(sTo);
  m_pluginThread->post(
      [this, sTo, sKey, sChat, sName, oConversation, plainWording, sIdentity, sText] {
        std::optional<HostAnswer> answer;
        if (m_plugin) answer = answerContact(*m_plugin, sChat, sName, oConversation, plainWording);
        m_transport.post([this, sTo, sKey, sIdentity, sText, sChat, answer = std::move(answer)] {
          // Comes first and does not depend on the answer: a request that got none must also give
          // back its place, or it would go on counting against the contact.
          m_limits.finished(sKey);
          observe(sIdentity, sText, answer ? outcomeOf(sChat, *answer) : Refused{"not answered"});
          if (answer) followSession(sTo, sChat, *answer);
          if (!answer) {
            m_console.print("*** (the request from " + m_transport.shownName(sTo) +
                            " was not answered)");
          } else if (answer->plain) {
            deliverPlainAnswer(sTo, *answer);
          } else {
            deliverAnswer(sTo, *answer);
          }
        });
      });
}

// Only a request the plug-in handled with success changes the holder. For a plain command the
// request it was turned into is examined, not the words typed. If A holds the session, a begin
// from B leaves A in place and an end from B is ignored, as the keys differ.
void ServingHost::followSession(const std::string& sTo, const Text& sChat,
                                const HostAnswer& answer) {
  if (!answer.call.bSucceeded || !answer.call.bHandled) return;
  const auto request = session::splitNotifyMessage(answer.plain ? TextView(answer.plain->sRequest)
                                                                : TextView(sChat));
  if (!request) return;
  const std::string sKey = m_transport.contactKey(sTo);
  if (request->sCode == session::code::kBegin && m_sSessionHolder.empty()) {
    // Keeps the address itself rather than its key, because endSession sends to it; comparisons
    // convert it through contactKey.
    m_sSessionHolder = sTo;
  } else if (request->sCode == session::code::kEnd && !m_sSessionHolder.empty() &&
             m_transport.contactKey(m_sSessionHolder) == sKey) {
    m_sSessionHolder.clear();
  }
}

void ServingHost::endSession(std::function<void()> done) {
  if (m_sSessionHolder.empty()) return m_transport.post(std::move(done));
  // Emptied before the reference is built and before the plug-in answers, so a second endSession
  // meanwhile finds no session and does not send the command again.
  const std::string sTo = std::exchange(m_sSessionHolder, {});
  const plugin::ObjectRef oConversation = conversationWith(sTo);
  const Text sCommand = Text(commands::kServerCommandWord) + u" forceend";
  m_pluginThread->post([this, sTo, oConversation, sCommand, done = std::move(done)] {
    std::optional<HostAnswer> answer;
    if (m_plugin) answer = answerTypedLine(*m_plugin, sCommand, oConversation);
    m_transport.post([this, sTo, done, answer = std::move(answer)] {
      if (answer && answer->call.bSucceeded) {
        for (const Text& sLine : answer->actions.messages) {
          m_transport.sendLast(sTo, toUtf8(sLine));
          m_console.print("-> " + m_transport.shownName(sTo) + ": " + printable(toUtf8(sLine)));
        }
      }
      // Reached whether or not the plug-in was there or forceend succeeded, so a caller waiting
      // for done is not left hanging; the closing lines have been handed to the transport by then.
      done();
    });
  });
}

void ServingHost::observe(const std::string& sIdentity, const std::string& sRequest,
                          const RequestOutcome& outcome) const {
  if (m_observer) m_observer(sIdentity, sRequest, outcome);
}

// The cases are tried in order: failure, file, no message, listing, other text. An answer with
// both a file and messages is therefore reported by its file.
RequestOutcome ServingHost::outcomeOf(const Text& sChat, const HostAnswer& answer) {
  if (!answer.call.bSucceeded) {
    return Refused{"the plug-in failed: " + toUtf8(answer.call.failureText())};
  }
  // Both ways through the body return, so the first file alone decides the outcome.
  for (const FileToSend& file : answer.actions.files) {
    if (file.nativePath.empty()) {
      return Refused{"the file cannot be sent: " + toUtf8(file.sProblem)};
    }
    std::error_code error;
    const std::uintmax_t nSize = std::filesystem::file_size(file.nativePath, error);
    // A size that cannot be read is reported as 0; file_size itself returns the largest value of
    // its type on an error.
    return Offered{file.nativePath.filename().string(),
                   error ? 0 : static_cast<std::uint64_t>(nSize)};
  }
  // Must stay ahead of the front() call below, which needs at least one message.
  if (answer.actions.messages.empty()) return Refused{"no answer"};
  const auto request = session::splitNotifyMessage(answer.plain ? TextView(answer.plain->sRequest)
                                                                : TextView(sChat));
  if (request && request->sCode == session::code::kDir) {
    return Listed{listedEntries(answer.actions.messages)};
  }
  return Answered{toUtf8(answer.actions.messages.front())};
}

// An answer that unsentAnswerLine objects to goes no further than the console, apart from a fixed
// note when the call failed. Otherwise the messages go out before the files are offered.
void ServingHost::deliverAnswer(const std::string& sTo, const HostAnswer& answer) {
  if (const auto sUnsent = unsentAnswerLine(answer.call, m_transport.shownName(sTo))) {
    m_console.print(*sUnsent);
    // What failed is the serving user's to read; the contact learns only that it did.
    if (!answer.call.bSucceeded) m_transport.sendNote(sTo, kRequestFailed);
    return;
  }
  m_transport.sendAnswer(sTo, utf8Lines(answer.actions.messages));
  offerFiles(sTo, answer.actions.files, true);
}

// Needs answer.plain to be set, which contactAsks checks before it calls.
void ServingHost::deliverPlainAnswer(const std::string& sTo, const HostAnswer& answer) {
  using Kind = PlainCommandAnswer::Kind;
  const PlainCommandAnswer& plain = *answer.plain;
  switch (plain.kind) {
    case Kind::Help:
    case Kind::Unknown:
      m_transport.sendAnswer(sTo, utf8Lines(splitLines(plain.sAnswer)));
      return;
    case Kind::Failed:
      m_console.print("*** the plug-in failed on the command from " + m_transport.shownName(sTo) +
                      ": " + toUtf8(plain.call.failureText()));
      m_transport.sendNote(sTo, kRequestFailed);
      return;
    case Kind::Request:
      // The console has already shown what the contact typed; this line adds the request made from
      // it, which is then delivered like any other.
      m_console.print("* " + m_transport.shownName(sTo) +
                      " requests: " + shownRequest(toUtf8(plain.sRequest)));
      deliverAnswer(sTo, answer);
      return;
  }
}

// An empty nativePath marks a file that cannot be sent, with the reason in sProblem. It is skipped
// and the others are still offered; the contact gets only a fixed note, while path and reason stay
// on the console.
void ServingHost::offerFiles(const std::string& sTo, const std::vector<FileToSend>& files,
                             bool bTellContact) {
  for (const FileToSend& file : files) {
    if (!file.nativePath.empty()) {
      m_transport.offerFile(sTo, file.nativePath, bTellContact);
      continue;
    }
    m_console.print("*** cannot send the file " + printable(toUtf8(file.sDosPath)) + ": " +
                    printable(toUtf8(file.sProblem)));
    if (bTellContact) m_transport.sendNote(sTo, kFileCannotBeSent);
  }
}

}  // namespace velmora::hosts
