/*
 * Routes what arrives over the IRC link and what the local user types to the serving core, the
 * file transfers or the console, and turns the core's replies back into IRC lines. A message
 * enters at handleMessage; a private one goes on as a CTCP, as a request for m_serving, or as chat
 * that is only printed. The core answers through the ContactTransport overrides, most of which end
 * in sendText. start brings up the core before the link, and stop ends the session before the
 * link, so that its contact can still be told.
 */
#include "hosts/irc/IrcHost.h"

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/ConsolePlugin.h"
#include "hosts/common/console/ProgressBar.h"
#include "hosts/irc/OutgoingText.h"
#include "session/NotifyMessage.h"

namespace velmora::irc {

using hosts::formatSize;
using hosts::kFileCannotBeSent;
using hosts::kRequestFailed;
using hosts::kTransfersBusy;
using hosts::printable;

namespace {

constexpr std::string_view kHostCommands =
    "host commands: /query NICK (talk with NICK), /nick NICK, /dcc active|passive, "
    "/hostinfo, /quit";

}  // namespace

std::string senderAccount(const IrcMessage& message) {
  const auto account = message.tags.find("account");
  // A tag value of "*" counts as no account, so senders without one never share "*" as their
  // identity.
  if (account != message.tags.end() && account->second != "*") return account->second;
  return {};
}

std::string senderIdentity(const IrcMessage& message) {
  // With the tag account=alice a sender is "alice" under whatever nick they use; without it they
  // are the whole raw prefix. A message with neither gives an empty identity.
  if (std::string sAccount = senderAccount(message); !sAccount.empty()) return sAccount;
  return message.prefix ? message.prefix->sRaw : std::string();
}

// Members are built in the order the header declares them, so m_options is ready when m_connection
// reads its server settings; the options argument has been moved from by then. The callbacks
// capture this, so the host has to stay at one address, which the deleted copy operations ensure.
IrcHost::IrcHost(asio::io_context& io, HostOptions options, hosts::Console& console,
                 hosts::HostService& service)
    : m_io(io),
      m_options(std::move(options)),
      m_console(console),
      m_service(service),
      m_connection(io, m_options.server,
                   IrcConnection::Handlers{
                       {},
                       [this](const IrcMessage& message) { handleMessage(message); },
                       [this](const std::string& sStatus) { m_console.print("*** " + sStatus); },
                       [this](const std::string& sError) { fail(sError); }}),
      m_dcc(
          io, m_options.dcc, console,
          [this](const std::string& sNick, const std::string& sCtcp) {
            m_connection.sendPrivmsg(sNick, sCtcp);
          },
          [this](const std::string& sLine) { m_connection.send(sLine); },
          [this] { return m_connection.localAddress(); }),
      m_sQuery(m_options.sQuery),
      m_serving(console, *this, {kHostCommands, "/query NICK", kPlainWording}) {}

IrcHost::~IrcHost() = default;

// The connection starts last: by then the core and the service are up and the transfer callback is
// set, so no message arrives before they can handle it. An exception from an earlier step leaves
// the host offline.
void IrcHost::start() {
  m_serving.start([this](hosts::PublishInfo& published) {
    return hosts::startConsolePlugin(m_options.local, m_console, plugin::ObjectRef{this},
                                     published);
  });
  m_service.start(m_serving, m_options.service);
  m_dcc.onSendEnded([this](const hosts::TransferRecord& record) {
    m_service.transferEnded(record);
    // Each ended send is reported to the service, but only one the receiver acknowledged is
    // confirmed to the contact.
    if (record.ending == hosts::TransferEnding::Acknowledged) {
      sendText(record.sContact, hosts::transferDoneLine(record), true);
    }
  });
  m_connection.start();
}

void IrcHost::reload(const HostOptions& fresh) {
  const ServerSettings& now = m_options.server;
  const ServerSettings& next = fresh.server;
  // m_options keeps the settings the running connection was built with, so a later reload is
  // compared with those again and not with the last file read. The service part is passed on
  // whether or not the warning was given.
  if (now.sHost != next.sHost || now.sPort != next.sPort || now.bTls != next.bTls ||
      now.sCaFile != next.sCaFile || now.sPassword != next.sPassword || now.sNick != next.sNick ||
      now.sUser != next.sUser) {
    m_service.log().warning(
        "the server settings changed: they take a new connection, so they wait for a restart");
  }
  m_service.reload(m_serving, fresh.service);
}

void IrcHost::stop(std::function<void()> onDone) {
  // The later steps run in endSession's callback, so the link is still there for the session's
  // last words. Quitting comes last, and onDone follows once the link is closed.
  m_serving.endSession([this, onDone = std::move(onDone)] {
    m_dcc.cancelAll("the host is closing");
    m_connection.quit("Velmora host closing", onDone);
  });
}

void IrcHost::fail(const std::string& sError) {
  m_console.print("velmora-irc: " + sError);
  // Set before stop, so the status is already 1 when stopping the io_context lets the caller's
  // run() return.
  m_nExitStatus = 1;
  stop([this] { m_io.stop(); });
}

void IrcHost::sendText(const std::string& sNick, std::string_view sText, bool bNotice) {
  // The budget depends on the target's name, so it is asked for per nick. A refusal concerns one
  // piece of the text: the loop goes on, and the local user is told of each piece refused.
  for (const std::string& sMessage : splitIntoMessages(sText, m_connection.textBudget(sNick))) {
    if (!bNotice) {
      m_connection.sendPrivmsg(sNick, sMessage);
    } else if (m_connection.sendNotice(sNick, sMessage, hosts::kTooManyRequests) ==
               hosts::ContactQueues::Admission::Refused) {
      m_console.print("*** answers to " + sNick + " dropped: too many lines wait for them");
    }
  }
}

std::optional<std::string> IrcHost::requestTooLong(const std::string& sNick,
                                                   const std::string& sText) const {
  // Counted in bytes, and a text of exactly the budget still fits. Chat may be split by sendText,
  // but a request has to arrive as one message.
  if (sText.size() <= m_connection.textBudget(sNick)) return std::nullopt;
  return "the request is too long for one IRC message";
}

// Returns true when the word was dealt with here, which includes a wrong /query that only prints
// its usage. False means it was not taken: an unknown word, /nick without a name, or /dcc with
// anything but its two modes.
bool IrcHost::hostCommand(const std::string& sWord, const std::string& sRest) {
  if (sWord == "/query") {
    if (sRest.empty() || sRest.find(' ') != std::string::npos) {
      m_console.print("*** usage: /query NICK");
      return true;
    }
    m_sQuery = sRest;
    m_console.print("*** conversation with " + m_sQuery);
  } else if (sWord == "/nick" && !sRest.empty()) {
    m_connection.changeNick(sRest);
  } else if (sWord == "/dcc" && (sRest == "active" || sRest == "passive")) {
    m_dcc.setPassive(sRest == "passive");
    // The mode word is completed to an adverb: "passive" gives "offered passively (the contact
    // listens)".
    m_console.print("*** files are offered " + sRest +
                    (sRest == "passive" ? "ly (the contact listens)" : "ly (we listen)"));
  } else if (sWord == "/hostinfo") {
    m_console.print("*** nick " + m_connection.nick() +
                    (m_connection.isRegistered() ? ", registered" : ", not connected") +
                    "; conversation: " + (m_sQuery.empty() ? "none" : m_sQuery) + "; DCC " +
                    (m_dcc.passive() ? "passive" : "active") + ", " +
                    std::to_string(m_dcc.runningTransfers()) + " transfer(s) running");
    m_console.print("*** " + std::string(kHostCommands));
  } else if (sWord == "/quit") {
    stop([this] { m_io.stop(); });
  } else {
    return false;
  }
  return true;
}

void IrcHost::sendAnswer(const std::string& sNick, const std::vector<std::string>& lines) {
  // Answers are automatic replies, which IRC sends as NOTICE: no client answers a notice
  // automatically, so two automatic senders never loop.
  for (const std::string& sText : lines) {
    if (sText.empty()) continue;
    sendText(sNick, sText, true);
    m_console.print("-> " + sNick + ": " + printable(sText));
  }
}

void IrcHost::offerFile(const std::string& sNick, const std::filesystem::path& file,
                        bool bTellContact) {
  // The offer is announced in words first, so that a contact with a plain client knows to
  // accept it.
  const DccManager::Offered offered =
      m_dcc.offerFile(sNick, file.string(), [&](const DccOffer& offer) {
        if (!bTellContact) return;
        sendText(sNick,
                 "Sending " + offer.sFileName + " (" + formatSize(offer.nSize) +
                     ") by DCC SEND: accept the offer to receive it",
                 true);
      });
  // When bTellContact is false, a failed offer is not reported to the contact from here, just as a
  // successful one is not announced.
  if (offered != DccManager::Offered::Yes && bTellContact) {
    sendText(sNick, offered == DccManager::Offered::Busy ? kTransfersBusy : kFileCannotBeSent,
             true);
  }
}

void IrcHost::handleMessage(const IrcMessage& message) {
  // For a NICK message this is the old nick, since the prefix names the sender as they were before
  // the change.
  const std::string sNick = message.prefix ? message.prefix->sNick : std::string();
  if (message.sCommand == "PRIVMSG") return handlePrivateMessage(message);
  if (message.sCommand == "NOTICE") {
    if (message.prefix && !message.prefix->sUser.empty()) {
      m_console.print("-" + sNick + "- " + printable(message.param(1)));
    }
  } else if (m_dcc.handleReply(message)) {
    // a lookup of who holds a nick that was asked for a file
  } else if (message.sCommand == "NICK") {
    const std::string& sNew = message.param(0);
    if (message.prefix) m_dcc.followNick(*message.prefix, sNew);
    // With the conversation at "Bob", a change from "bob" to "rob" moves it to "rob", because
    // nicks are compared without regard to case. Without this step, typed chat would go on to the
    // abandoned nick.
    if (!m_sQuery.empty() && sameNick(m_sQuery, sNick)) {
      m_sQuery = sNew;
      m_console.print("*** " + sNick + " is now known as " + sNew + "; the conversation follows");
    }
  } else if (message.sCommand == "401" || message.sCommand == "404" || message.sCommand == "433" ||
             message.sCommand == "406") {
    // In these replies the first parameter is our own nick, the second what the error is about,
    // and the last the explanation: "401 velmora bob :No such nick" prints "*** bob: No such
    // nick".
    m_console.print("*** " + message.param(1) + ": " + printable(message.params.back()));
  }
}

void IrcHost::handlePrivateMessage(const IrcMessage& message) {
  if (!message.prefix || message.prefix->sUser.empty()) return;  // from a server
  const std::string& sTarget = message.param(0);
  if (!sameNick(sTarget, m_connection.nick())) return;  // channels are not conversations here
  const std::string sNick = message.prefix->sNick;
  const std::string& sText = message.param(1);
  // CTCP is taken out before the text is examined as a command, so its control marks never reach
  // the core or the chat display.
  if (const auto ctcp = parseCtcp(sText)) return handleCtcp(message, *ctcp);
  const Text sChat = fromUtf8(sText);
  const bool bPlain = hosts::isPlainCommand(sChat);
  if (!bPlain && !session::splitNotifyMessage(sChat)) {
    m_console.print("<" + sNick + "> " + printable(sText));
    return;
  }
  // The nick says where the answer goes, the identity who is asking; they are passed separately
  // because a nick can change hands.
  m_serving.contactAsks(sNick, senderIdentity(message), sChat, bPlain);
}

void IrcHost::handleCtcp(const IrcMessage& message, const Ctcp& ctcp) {
  // The prefix is used unchecked here: handlePrivateMessage, the caller, has already turned away
  // messages without one.
  const std::string& sNick = message.prefix->sNick;
  if (ctcp.sCommand == "DCC") {
    m_dcc.handleDcc(*message.prefix, senderAccount(message), ctcp.sArguments);
  } else if (ctcp.sCommand == "ACTION") {
    m_console.print("* " + sNick + " " + printable(ctcp.sArguments));
  } else if (ctcp.sCommand == "VERSION" || ctcp.sCommand == "PING") {
    // Answered by the host itself, within the contact's rate and in their own queue.
    if (!m_serving.mayAnswerItself(sNick)) return;
    sendText(sNick,
             ctcp.sCommand == "VERSION" ? formatCtcp("VERSION", "velmora-irc 1.0")
                                        : formatCtcp("PING", ctcp.sArguments.substr(0, 64)),
             true);
  }
}

}  // namespace velmora::irc
