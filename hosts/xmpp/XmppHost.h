// velmora-xmpp's host: the plug-in in one-to-one chats of an XMPP account. What the local user
// types goes to the plug-in (a command word) or to the conversation's contact (chat); a chat
// message that is a request goes to the plug-in with the sender's bare address, and its answer
// goes back to the sender as one message. Files that answers name are uploaded to the server's
// HTTP upload service and offered by their URL, or sent by Jingle when upload cannot carry
// them (jingle/); URLs and Jingle offers of a contact who was asked for a file are taken into
// the received folder.
//
// This is the XMPP side only: the plug-in, its thread and the answers are the serving core's
// (hosts/common/console/ServingHost.h). The link to the server runs on the thread that calls
// run(); each upload and download runs on a thread of the transfer pool, side by side, up to
// --max-transfers at once.
#pragma once

#include <memory>
#include <string>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/Console.h"
#include "hosts/common/console/HostService.h"
#include "hosts/common/console/OpenRequests.h"
#include "hosts/common/console/ServingHost.h"
#include "hosts/xmpp/HostOptions.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/Roster.h"
#include "hosts/xmpp/TaskQueue.h"
#include "hosts/xmpp/TransferPool.h"
#include "hosts/xmpp/UploadDiscovery.h"
#include "hosts/xmpp/XmppClient.h"
#include "hosts/xmpp/jingle/JingleTransfers.h"

namespace velmora::xmpp {

/// What a contact who uses plain "!" commands sends them as, and how a file reaches them, as
/// the help says it.
inline constexpr hosts::PlainWording kPlainWording{u"a chat message",
                                                   u"as a link to download it from"};

class XmppHost final : private hosts::ContactTransport {
 public:
  XmppHost(HostOptions options, hosts::Console& console, hosts::HostService& service);
  ~XmppHost() override;
  XmppHost(const XmppHost&) = delete;
  XmppHost& operator=(const XmppHost&) = delete;

  /// Loads the plug-in and serves the share it is given (raises std::runtime_error when
  /// either cannot be done), then connects.
  void start();
  /// Runs until the user quits.
  void run();
  /// A line the user typed; may be called from any thread.
  void typed(std::string sLine);
  /// Takes a re-read configuration: a new share is served; a change that needs a new
  /// connection is logged and the old connection kept. May be called from any thread.
  void reload(HostOptions fresh);
  /// Ends the open session (its contact is told) and signs off; may be called from any thread.
  void quit();

 private:
  // The transport the serving core drives.
  void post(std::function<void()> work) override { m_mainQueue.post(std::move(work)); }
  std::string contactKey(const std::string& sTo) const override { return bareOf(sTo); }
  std::string shownName(const std::string& sTo) const override;
  std::string conversation() const override { return m_sChat; }
  void sendTyped(const std::string& sTo, const std::string& sText) override {
    sendChat(sTo, sText);
  }
  void sendAnswer(const std::string& sTo, const std::vector<std::string>& lines) override;
  void sendNote(const std::string& sTo, std::string_view sText) override {
    sendChat(sTo, std::string(sText));
  }
  void offerFile(const std::string& sTo, const std::filesystem::path& file,
                 bool bTellContact) override;
  void expectFile(const std::string& sTo) override { m_openRequests.expect(bareOf(sTo)); }
  bool hostCommand(const std::string& sWord, const std::string& sRest) override;

  void onOnline();
  void onMessage(xmpp_stanza_t* pMessage);
  void onPresence(xmpp_stanza_t* pPresence);
  void onIqRequest(xmpp_stanza_t* pIq);
  void sendChat(const std::string& sTo, const std::string& sBody);
  void uploadFile(const std::string& sTo, const std::string& sPath);
  void downloadOffer(const std::string& sFrom, const std::string& sUrl);
  void printBody(const std::string& sPrefix, const std::string& sBody);

  HostOptions m_options;
  hosts::Console& m_console;
  hosts::HostService& m_service;
  TaskQueue m_mainQueue;  // work for the link's thread
  XmppClient m_client;
  Roster m_roster;
  bool m_bRosterLoaded = false;
  hosts::OpenRequests m_openRequests;  // by bare address
  UploadDiscovery m_upload;
  std::string m_sChat;
  std::unique_ptr<TransferPool> m_transfers;
  std::unique_ptr<jingle::JingleTransfers> m_jingle;  // its sessions run on m_transfers
  hosts::ServingHost m_serving;  // last: its plug-in thread ends before the rest goes
};

}  // namespace velmora::xmpp
