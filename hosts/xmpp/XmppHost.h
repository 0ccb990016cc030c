// velmora-xmpp's host: the plug-in in one-to-one chats of an XMPP account. What the local user
// types goes to the plug-in (a command word) or to the conversation's contact (chat); a chat
// message that is a request goes to the plug-in with the sender's bare address, and its answer
// goes back to the sender as one message. Files that answers name are uploaded to the server's
// HTTP upload service and offered by their URL, or sent by Jingle when upload cannot carry
// them (jingle/); URLs and Jingle offers of a contact who was asked for a file are taken into
// the received folder.
//
// The link to the server runs on the thread that calls run(); the plug-in runs on a thread of
// its own, so that a notice or its configuration window, which wait for the user, never stall
// the link; each upload and download runs on a thread of the transfer pool, side by side, up
// to --max-transfers at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/OpenRequests.h"
#include "hosts/common/console/Console.h"
#include "hosts/xmpp/Routing.h"
#include "hosts/xmpp/TaskQueue.h"
#include "hosts/xmpp/TransferPool.h"
#include "hosts/xmpp/XmppClient.h"
#include "hosts/xmpp/XmppOptions.h"
#include "hosts/xmpp/jingle/JingleTransfers.h"

namespace velmora::xmpp {

/// How a file reaches a contact who uses plain "!" commands, as the help says it.
inline constexpr TextView kPlainFileArrival = u"as a link to download it from";

class XmppHost {
 public:
  XmppHost(HostOptions options, hosts::Console& console);
  ~XmppHost();
  XmppHost(const XmppHost&) = delete;
  XmppHost& operator=(const XmppHost&) = delete;

  /// Loads the plug-in (raises std::runtime_error when it cannot) and connects.
  void start();
  /// Runs until the user quits.
  void run();
  /// A line the user typed; may be called from any thread.
  void typed(std::string sLine);
  /// Signs off; may be called from any thread.
  void quit();

 private:
  void handleTyped(const std::string& sLine);
  void handleHostCommand(const std::string& sLine);
  void onOnline();
  void onMessage(xmpp_stanza_t* pMessage);
  void onPresence(xmpp_stanza_t* pPresence);
  void onIqRequest(xmpp_stanza_t* pIq);
  void discoverUploadService();
  /// Runs call on the plug-in's thread and then, when it made a call, then on the link's.
  void askPlugin(std::function<std::optional<hosts::HostAnswer>(hosts::HostedPlugin&)> call,
                 std::function<void(const hosts::HostAnswer&)> then);
  void deliverTyped(const std::string& sTo, const hosts::HostAnswer& answer);
  void deliverAnswer(const std::string& sTo, const hosts::HostAnswer& answer);
  void deliverPlainAnswer(const std::string& sTo, const hosts::HostAnswer& answer);
  /// The files an answer names; bTellContact: a file that cannot be sent is said so to sTo.
  void sendFiles(const std::string& sTo, const std::vector<hosts::FileToSend>& files,
                 bool bTellContact);
  void sendChat(const std::string& sTo, const std::string& sBody);
  void noteRequestSent(const std::string& sTo, const std::string& sBody);
  void uploadFile(const std::string& sTo, const std::string& sPath);
  void downloadOffer(const std::string& sFrom, const std::string& sUrl);
  void printBody(const std::string& sPrefix, const std::string& sBody);
  plugin::ObjectRef conversationWith(const std::string& sBareJid);

  HostOptions m_options;
  hosts::Console& m_console;
  TaskQueue m_mainQueue;  // work for the link's thread
  XmppClient m_client;
  Roster m_roster;
  bool m_bRosterLoaded = false;
  hosts::OpenRequests m_openRequests;  // by bare address
  std::optional<UploadService> m_uploadService;
  bool m_bUploadDiscovered = false;
  std::string m_sChat;
  // One object per contact talked to: the identity the plug-in sees as the conversation.
  std::map<std::string, std::unique_ptr<std::string>> m_conversations;

  std::unique_ptr<hosts::HostedPlugin> m_plugin;  // touched only on the plug-in's thread
  std::unique_ptr<Worker> m_pluginWorker;
  std::unique_ptr<TransferPool> m_transfers;
  std::unique_ptr<jingle::JingleTransfers> m_jingle;  // its sessions run on m_transfers
};

}  // namespace velmora::xmpp
