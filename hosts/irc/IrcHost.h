// velmora-irc's host: the plug-in in conversations on an IRC network. A conversation is a
// private query with one nick. What the local user types goes to the plug-in (a command word)
// or to the conversation's nick (chat); a private message that is a notify message goes to the
// plug-in with the sender's identity, and its answer goes back to the sender; files that
// answers name are offered by DCC. This is the IRC side only: the plug-in, its thread and the
// answers are the serving core's (hosts/common/console/ServingHost.h). The network runs on the
// caller's io_context.
#pragma once

#include <asio.hpp>
#include <memory>
#include <string>

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/Console.h"
#include "hosts/common/console/HostService.h"
#include "hosts/common/console/ServingHost.h"
#include "hosts/irc/DccManager.h"
#include "hosts/irc/HostOptions.h"
#include "hosts/irc/IrcConnection.h"

namespace velmora::irc {

class IrcHost final : private hosts::ContactTransport {
 public:
  IrcHost(asio::io_context& io, HostOptions options, hosts::Console& console,
          hosts::HostService& service);
  ~IrcHost() override;
  IrcHost(const IrcHost&) = delete;
  IrcHost& operator=(const IrcHost&) = delete;

  /// Loads the plug-in and serves the share it is given (raises std::runtime_error when
  /// either cannot be done), then connects.
  void start();
  /// A line the user typed; runs on the network's thread.
  void typed(const std::string& sLine) { m_serving.typed(sLine); }
  /// Takes a re-read configuration: a new share is served; a change that needs a new
  /// connection is logged and the old connection kept. On the network's thread.
  void reload(const HostOptions& fresh);
  /// Ends the open session (its contact is told), stops the transfers and leaves the network;
  /// onDone runs on the network's thread.
  void stop(std::function<void()> onDone);
  /// What the process should end with: 1 once the host could not go on as asked.
  int exitStatus() const { return m_nExitStatus; }

 private:
  // The transport the serving core drives.
  void post(std::function<void()> work) override { asio::post(m_io, std::move(work)); }
  std::string contactKey(const std::string& sNick) const override { return foldNick(sNick); }
  std::string shownName(const std::string& sNick) const override { return sNick; }
  std::string conversation() const override { return m_sQuery; }
  void sendTyped(const std::string& sNick, const std::string& sText) override {
    sendText(sNick, sText, false);
  }
  std::optional<std::string> requestTooLong(const std::string& sNick,
                                            const std::string& sText) const override;
  void sendAnswer(const std::string& sNick, const std::vector<std::string>& lines) override;
  void sendNote(const std::string& sNick, std::string_view sText) override {
    sendText(sNick, sText, true);
  }
  void sendLast(const std::string& sNick, std::string_view sText) override {
    m_connection.sendNoticeNow(sNick, std::string(sText));
  }
  void offerFile(const std::string& sNick, const std::filesystem::path& file,
                 bool bTellContact) override;
  void expectFile(const std::string& sNick) override { m_dcc.expectFileFrom(sNick); }
  bool hostCommand(const std::string& sWord, const std::string& sRest) override;

  /// Says why the host cannot go on, and ends it with exit status 1.
  void fail(const std::string& sError);
  void handleMessage(const IrcMessage& message);
  void handlePrivateMessage(const IrcMessage& message);
  void handleCtcp(const IrcMessage& message, const Ctcp& ctcp);
  /// One message per line, as PRIVMSG (chat, requests) or NOTICE (answers, in the nick's own
  /// bounded queue).
  void sendText(const std::string& sNick, std::string_view sText, bool bNotice);

  asio::io_context& m_io;
  HostOptions m_options;
  hosts::Console& m_console;
  hosts::HostService& m_service;
  IrcConnection m_connection;
  DccManager m_dcc;
  std::string m_sQuery;
  int m_nExitStatus = 0;
  hosts::ServingHost m_serving;  // last: its plug-in thread ends before the rest goes
};

/// What a contact who uses plain "!" commands sends them as, and how a file reaches them, as
/// the help says it.
inline constexpr hosts::PlainWording kPlainWording{u"a private message",
                                                   u"by DCC: accept the offer"};

/// The services account the server names for a message's sender (the account tag); empty when
/// it names none.
std::string senderAccount(const IrcMessage& message);
/// The identity a message's sender is known by: the account the server names for it, or else
/// its whole "nick!user@host", so that whoever takes a nick later is somebody else.
std::string senderIdentity(const IrcMessage& message);

}  // namespace velmora::irc
