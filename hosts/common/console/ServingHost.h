// The serving core of the network hosts (velmora-irc, velmora-xmpp): the plug-in on a thread of
// its own, so that a notice or its configuration window, which wait for the local user, never
// stall the network; what the local user types (the host's own commands, the plug-in's command
// words, chat); a contact's request or plain "!" command handed to the plug-in within the
// contact's limits; and each answer carried to the contact through the host's transport. Any
// answer is carried as it is or dropped with a console line: an empty one, a very long one,
// odd line ends, a file that cannot be opened.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/Audit.h"
#include "hosts/common/console/Console.h"
#include "hosts/common/console/ContactTransport.h"
#include "hosts/common/console/ConversationIds.h"
#include "hosts/common/console/RequestLimits.h"

namespace velmora::hosts {

/// What a host says in its own words.
struct HostWording {
  std::string_view sHostCommands;      // "host commands: /query NICK (...), /quit"
  std::string_view sPickConversation;  // "/query NICK"
  PlainWording plain;                  // the plain help's ("a private message", "by DCC: ...")
};

/// One thread that runs what is posted to it, in order; on destruction it finishes and ends.
class PluginThread {
 public:
  PluginThread();
  ~PluginThread();
  PluginThread(const PluginThread&) = delete;
  PluginThread& operator=(const PluginThread&) = delete;

  void post(std::function<void()> task);

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
  bool m_bClosed = false;
  std::thread m_thread;
};

class ServingHost {
 public:
  /// Makes and starts the plug-in on its thread; published receives what it publishes.
  using PluginStarter = std::function<std::unique_ptr<HostedPlugin>(PublishInfo& published)>;

  ServingHost(Console& console, ContactTransport& transport, HostWording wording,
              RequestRate rate = {});
  /// Ends the plug-in on its thread.
  ~ServingHost();
  ServingHost(const ServingHost&) = delete;
  ServingHost& operator=(const ServingHost&) = delete;

  /// Starts the plug-in (what starter raises is raised here) and says what was loaded.
  void start(const PluginStarter& starter);
  /// A line the local user typed.
  void typed(const std::string& sRawLine);
  /// A contact's text that is a notify message (bPlain false) or a plain "!" command (true),
  /// from sTo (where the answer goes), known to the plug-in as sIdentity.
  void contactAsks(const std::string& sTo, const std::string& sIdentity, const Text& sText,
                   bool bPlain);
  /// Whether the host may answer a contact's request itself (CTCP): within their rate. A
  /// contact turned away is told so once.
  bool mayAnswerItself(const std::string& sTo);

  /// Called on the network's thread for every contact's request: who asked (the identity the
  /// plug-in knows them by), what, and what became of it.
  using RequestObserver = std::function<void(
      const std::string& sIdentity, const std::string& sRequest, const RequestOutcome& outcome)>;
  void observeRequests(RequestObserver observer) { m_observer = std::move(observer); }

  /// Shares folder as a user does: "/xdorvo setdir" with the configuration window answered
  /// with it (pWindowFolder is the folder the host's window answer reads, set here on the
  /// plug-in's thread), then "/xdorvo on". Waits for both; the plug-in's reason when the
  /// folder is none or either command fails.
  std::optional<std::string> serveAt(const std::filesystem::path& folder,
                                     std::shared_ptr<std::string> pWindowFolder);
  /// The same without waiting: done runs on the network's thread with its outcome.
  void serveAtLater(const std::filesystem::path& folder, std::shared_ptr<std::string> pWindowFolder,
                    std::function<void(std::optional<std::string> sError)> done);

  /// Ends the open session as a user's "/xdorvo forceend" does, its line sent to the contact who
  /// holds it; done then runs on the network's thread (at once when no session is open).
  void endSession(std::function<void()> done);

  /// The identity the plug-in sees as the conversation with a contact.
  plugin::ObjectRef conversationWith(const std::string& sTo);

 private:
  using Call = std::function<std::optional<HostAnswer>(HostedPlugin&)>;
  using Then = std::function<void(const HostAnswer&)>;

  /// Runs call on the plug-in's thread and then, when it made a call, then on the network's.
  void askPlugin(Call call, Then then);
  bool admit(const std::string& sTo, bool bQueued);
  void deliverTyped(const std::string& sTo, const HostAnswer& answer);
  void deliverAnswer(const std::string& sTo, const HostAnswer& answer);
  void deliverPlainAnswer(const std::string& sTo, const HostAnswer& answer);
  void offerFiles(const std::string& sTo, const std::vector<FileToSend>& files, bool bTellContact);
  void observe(const std::string& sIdentity, const std::string& sRequest,
               const RequestOutcome& outcome) const;
  /// What a contact's request (sChat, or the one a plain command made) came to, for the
  /// observer.
  static RequestOutcome outcomeOf(const Text& sChat, const HostAnswer& answer);
  /// Follows who holds the session from the requests answered: a begin opens it, an end from
  /// its holder closes it.
  void followSession(const std::string& sTo, const Text& sChat, const HostAnswer& answer);

  Console& m_console;
  ContactTransport& m_transport;
  HostWording m_wording;
  RequestLimits m_limits;
  ConversationIds m_conversations;
  RequestObserver m_observer;
  std::string m_sSessionHolder;  // where the session's contact is answered; empty: none

  std::unique_ptr<HostedPlugin> m_plugin;  // touched only on the plug-in's thread
  std::unique_ptr<PluginThread> m_pluginThread;
};

/// The folders and files a listing answer shows: each folder "[NAME] " on its first line, the
/// files comma-separated on its second ("Directory is empty!" shows none).
std::size_t listedEntries(const std::vector<Text>& lines);

/// The text of a request as the console shows it: without its leading TAB.
std::string shownRequest(std::string_view sRequest);

}  // namespace velmora::hosts
