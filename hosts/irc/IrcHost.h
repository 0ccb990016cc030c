// velmora-irc's host: the plug-in in conversations on an IRC network. A conversation is a
// private query with one nick. What the local user types goes to the plug-in (a command word)
// or to the conversation's nick (chat); a private message that is a notify message goes to the
// plug-in with the sender's identity, and its answer goes back to the sender; files that
// answers name are offered by DCC. The network runs on the caller's io_context; the plug-in
// runs on a thread of its own, so that a notice or its configuration window, which wait for
// the user, never stall the link to the server.
#pragma once

#include <asio.hpp>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/Console.h"
#include "hosts/irc/DccManager.h"
#include "hosts/irc/HostOptions.h"
#include "hosts/irc/IrcConnection.h"

namespace velmora::irc {

class IrcHost {
 public:
  IrcHost(asio::io_context& io, HostOptions options, hosts::Console& console);
  ~IrcHost();
  IrcHost(const IrcHost&) = delete;
  IrcHost& operator=(const IrcHost&) = delete;

  /// Loads the plug-in (raises std::runtime_error when it cannot) and connects.
  void start();
  /// A line the user typed; runs on the network's thread.
  void typed(const std::string& sLine);
  /// Leaves the network and ends the plug-in; onDone runs on the network's thread.
  void stop(std::function<void()> onDone);
  /// What the process should end with: 1 once the host could not go on as asked.
  int exitStatus() const { return m_nExitStatus; }

 private:
  /// Says why the host cannot go on, and ends it with exit status 1.
  void fail(const std::string& sError);
  void handleMessage(const IrcMessage& message);
  void handlePrivateMessage(const IrcMessage& message);
  void handleCtcp(const IrcMessage& message, const Ctcp& ctcp);
  void handleHostCommand(const std::string& sLine);
  void deliverTyped(const std::string& sNick, const hosts::HostAnswer& answer);
  void deliverAnswer(const std::string& sNick, const hosts::HostAnswer& answer);
  void deliverPlainAnswer(const std::string& sNick, const hosts::HostAnswer& answer);
  void sendAnswerLines(const std::string& sNick, const std::vector<Text>& lines);
  /// Offers a file that an answer names; bTellContact: the contact hears of it in words too.
  void offerFile(const std::string& sNick, const hosts::FileToSend& file, bool bTellContact);
  /// One message per line, as PRIVMSG (chat, requests) or NOTICE (answers).
  void sendText(const std::string& sNick, std::string_view sText, bool bNotice);
  plugin::ObjectRef conversationWith(const std::string& sNick);
  /// Runs work on the plug-in's thread and then its result on the network's thread.
  void onPluginThread(std::function<hosts::HostAnswer(hosts::HostedPlugin&)> work,
                      std::function<void(const hosts::HostAnswer&)> then);

  asio::io_context& m_io;
  HostOptions m_options;
  hosts::Console& m_console;
  IrcConnection m_connection;
  DccManager m_dcc;
  std::string m_sQuery;
  int m_nExitStatus = 0;
  // One object per nick talked to: the identity the plug-in sees as the conversation.
  std::map<std::string, std::unique_ptr<std::string>> m_conversations;

  asio::io_context m_pluginContext;
  asio::executor_work_guard<asio::io_context::executor_type> m_pluginWork;
  std::thread m_pluginThread;
  std::unique_ptr<hosts::HostedPlugin> m_plugin;  // touched only on the plug-in's thread
};

/// How a file reaches a contact who uses plain "!" commands, as the help says it.
inline constexpr TextView kPlainFileArrival = u"by DCC: accept the offer";

/// The services account the server names for a message's sender (the account tag); empty when
/// it names none.
std::string senderAccount(const IrcMessage& message);
/// The identity a message's sender is known by: the account the server names for it, or else
/// its whole "nick!user@host", so that whoever takes a nick later is somebody else.
std::string senderIdentity(const IrcMessage& message);

}  // namespace velmora::irc
