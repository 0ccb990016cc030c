#include "hosts/irc/IrcHost.h"

#include "hosts/common/HostAnswer.h"
#include "hosts/common/console/ConsoleLines.h"
#include "hosts/common/console/ConsolePlugin.h"
#include "hosts/common/console/HostCommandLine.h"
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
  if (account != message.tags.end() && account->second != "*") return account->second;
  return {};
}

std::string senderIdentity(const IrcMessage& message) {
  if (std::string sAccount = senderAccount(message); !sAccount.empty()) return sAccount;
  return message.prefix ? message.prefix->sRaw : std::string();
}

IrcHost::IrcHost(asio::io_context& io, HostOptions options, hosts::Console& console)
    : m_io(io),
      m_options(std::move(options)),
      m_console(console),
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
      m_pluginWork(m_pluginContext.get_executor()) {}

IrcHost::~IrcHost() {
  m_pluginWork.reset();
  if (m_pluginThread.joinable()) {
    asio::post(m_pluginContext, [this] { m_plugin.reset(); });
    m_console.endOfInput();  // a notice still waiting for Enter gives way
    m_pluginThread.join();
  }
}

void IrcHost::start() {
  m_pluginThread = std::thread([this] { m_pluginContext.run(); });
  hosts::PublishInfo published;
  hosts::runAndWait(
      [this](std::function<void()> work) { asio::post(m_pluginContext, std::move(work)); },
      [&] {
        m_plugin = hosts::startConsolePlugin(m_options.local, m_console, plugin::ObjectRef{this},
                                             published);
      });
  m_console.print(hosts::pluginLoadedLine(published));
  m_console.print("*** " + std::string(kHostCommands));
  if (!m_sQuery.empty()) m_console.print("*** conversation with " + m_sQuery);
  m_connection.start();
}

void IrcHost::stop(std::function<void()> onDone) {
  m_dcc.cancelAll("the host is closing");
  m_connection.quit("Velmora host closing", std::move(onDone));
}

void IrcHost::fail(const std::string& sError) {
  m_console.print("velmora-irc: " + sError);
  m_nExitStatus = 1;
  stop([this] { m_io.stop(); });
}

plugin::ObjectRef IrcHost::conversationWith(const std::string& sNick) {
  auto& conversation = m_conversations[foldNick(sNick)];
  if (!conversation) conversation = std::make_unique<std::string>(sNick);
  return plugin::ObjectRef{conversation.get()};
}

void IrcHost::onPluginThread(std::function<hosts::HostAnswer(hosts::HostedPlugin&)> work,
                             std::function<void(const hosts::HostAnswer&)> then) {
  asio::post(m_pluginContext, [this, work = std::move(work), then = std::move(then)] {
    hosts::HostAnswer answer = work(*m_plugin);
    asio::post(m_io, [then, answer = std::move(answer)] { then(answer); });
  });
}

void IrcHost::sendText(const std::string& sNick, std::string_view sText, bool bNotice) {
  for (const std::string& sMessage : splitIntoMessages(sText, m_connection.textBudget(sNick))) {
    if (bNotice) {
      m_connection.sendNotice(sNick, sMessage);
    } else {
      m_connection.sendPrivmsg(sNick, sMessage);
    }
  }
}

void IrcHost::typed(const std::string& sRawLine) {
  std::string sLine = sRawLine;
  if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
  if (sLine.empty()) return;
  // The one rule of the hosts: "/" and a word is a command; "/" alone and "/ x" are chat.
  if (hosts::splitCommandLine(fromUtf8(sLine))) return handleHostCommand(sLine);
  if (m_sQuery.empty()) {
    m_console.print("*** not sent: pick a conversation first with /query NICK");
    return;
  }
  sendText(m_sQuery, sLine, false);
  m_console.print("-> " + m_sQuery + ": " + printable(sLine));
}

void IrcHost::handleHostCommand(const std::string& sLine) {
  const auto [sWord, sRest] = hosts::splitHostCommand(sLine);
  if (sWord == "/query") {
    if (sRest.empty() || sRest.find(' ') != std::string::npos) {
      m_console.print("*** usage: /query NICK");
      return;
    }
    m_sQuery = sRest;
    m_console.print("*** conversation with " + m_sQuery);
  } else if (sWord == "/nick" && !sRest.empty()) {
    m_connection.changeNick(sRest);
  } else if (sWord == "/dcc" && (sRest == "active" || sRest == "passive")) {
    m_dcc.setPassive(sRest == "passive");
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
    // Every other command word is the plug-in's to take or refuse.
    const std::string sNick = m_sQuery;
    const plugin::ObjectRef oConversation = conversationWith(sNick);
    onPluginThread(
        [sLine, oConversation](hosts::HostedPlugin& plugin) {
          return *hosts::answerTypedLine(plugin, fromUtf8(sLine), oConversation);
        },
        [this, sNick](const hosts::HostAnswer& answer) { deliverTyped(sNick, answer); });
  }
}

void IrcHost::deliverTyped(const std::string& sNick, const hosts::HostAnswer& answer) {
  const hosts::TypedVerdict verdict =
      hosts::typedVerdict(answer.call, !sNick.empty(), kHostCommands, "/query NICK");
  if (!verdict.sConsoleLine.empty()) m_console.print(verdict.sConsoleLine);
  if (!verdict.bSend) return;
  for (const Text& sMessage : answer.actions.messages) {
    const std::string sText = toUtf8(sMessage);
    if (sText.empty()) continue;
    const bool bRequest = session::splitNotifyMessage(sMessage).has_value();
    // A request cut in two would reach the other side as a shorter request and some chat.
    if (bRequest && sText.size() > m_connection.textBudget(sNick)) {
      m_console.print("*** not sent: the request is too long for one IRC message");
      continue;
    }
    // The answer may be a file: the host then expects a DCC offer from that nick.
    if (hosts::mayBeAnsweredWithFile(sMessage)) m_dcc.expectFileFrom(sNick);
    sendText(sNick, sText, false);
    m_console.print(hosts::sentLine(sNick, sText));
  }
  for (const hosts::FileToSend& file : answer.actions.files) offerFile(sNick, file, false);
}

void IrcHost::deliverAnswer(const std::string& sNick, const hosts::HostAnswer& answer) {
  if (const auto sUnsent = hosts::unsentAnswerLine(answer.call, sNick)) {
    m_console.print(*sUnsent);
    // What failed is the serving user's to read; the contact learns only that it did.
    if (!answer.call.bSucceeded) sendText(sNick, kRequestFailed, true);
    return;
  }
  sendAnswerLines(sNick, answer.actions.messages);
  for (const hosts::FileToSend& file : answer.actions.files) offerFile(sNick, file, true);
}

void IrcHost::sendAnswerLines(const std::string& sNick, const std::vector<Text>& lines) {
  // Answers are automatic replies, which IRC sends as NOTICE: no client answers a notice
  // automatically, so two automatic senders never loop.
  for (const Text& sMessage : lines) {
    const std::string sText = toUtf8(sMessage);
    if (sText.empty()) continue;
    sendText(sNick, sText, true);
    m_console.print("-> " + sNick + ": " + printable(sText));
  }
}

void IrcHost::offerFile(const std::string& sNick, const hosts::FileToSend& file,
                        bool bTellContact) {
  if (file.nativePath.empty()) {
    m_console.print("*** cannot send the file " + printable(toUtf8(file.sDosPath)) + ": " +
                    printable(toUtf8(file.sProblem)));
    if (bTellContact) sendText(sNick, kFileCannotBeSent, true);
    return;
  }
  // The offer is announced in words first, so that a contact with a plain client knows to
  // accept it.
  const DccManager::Offered offered =
      m_dcc.offerFile(sNick, file.nativePath.string(), [&](const DccOffer& offer) {
        if (!bTellContact) return;
        sendText(sNick,
                 "Sending " + offer.sFileName + " (" + formatSize(offer.nSize) +
                     ") by DCC SEND: accept the offer to receive it",
                 true);
      });
  if (offered != DccManager::Offered::Yes && bTellContact) {
    sendText(sNick, offered == DccManager::Offered::Busy ? kTransfersBusy : kFileCannotBeSent,
             true);
  }
}

void IrcHost::handleMessage(const IrcMessage& message) {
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
    if (!m_sQuery.empty() && sameNick(m_sQuery, sNick)) {
      m_sQuery = sNew;
      m_console.print("*** " + sNick + " is now known as " + sNew + "; the conversation follows");
    }
  } else if (message.sCommand == "401" || message.sCommand == "404" || message.sCommand == "433" ||
             message.sCommand == "406") {
    m_console.print("*** " + message.param(1) + ": " + printable(message.params.back()));
  }
}

void IrcHost::handlePrivateMessage(const IrcMessage& message) {
  if (!message.prefix || message.prefix->sUser.empty()) return;  // from a server
  const std::string& sTarget = message.param(0);
  if (!sameNick(sTarget, m_connection.nick())) return;  // channels are not conversations here
  const std::string sNick = message.prefix->sNick;
  const std::string& sText = message.param(1);
  if (const auto ctcp = parseCtcp(sText)) return handleCtcp(message, *ctcp);
  const Text sChat = fromUtf8(sText);
  const std::string sIdentity = senderIdentity(message);
  const plugin::ObjectRef oConversation = conversationWith(sNick);
  if (hosts::isPlainCommand(sChat)) {
    m_console.print("* " + sNick + " types: " + printable(sText));
    onPluginThread(
        [sChat, sIdentity, oConversation](hosts::HostedPlugin& plugin) {
          return *hosts::answerContact(plugin, sChat, fromUtf8(sIdentity), oConversation,
                                       kPlainFileArrival);
        },
        [this, sNick](const hosts::HostAnswer& answer) { deliverPlainAnswer(sNick, answer); });
    return;
  }
  if (!session::splitNotifyMessage(sChat)) {
    m_console.print("<" + sNick + "> " + printable(sText));
    return;
  }
  m_console.print("* " + sNick + " requests: " + printable(sText.substr(1)));
  onPluginThread(
      [sChat, sIdentity, oConversation](hosts::HostedPlugin& plugin) {
        return *hosts::answerContact(plugin, sChat, fromUtf8(sIdentity), oConversation,
                                     kPlainFileArrival);
      },
      [this, sNick](const hosts::HostAnswer& answer) { deliverAnswer(sNick, answer); });
}

void IrcHost::deliverPlainAnswer(const std::string& sNick, const hosts::HostAnswer& answer) {
  using Kind = hosts::PlainCommandAnswer::Kind;
  const hosts::PlainCommandAnswer& plain = *answer.plain;
  switch (plain.kind) {
    case Kind::Help:
    case Kind::Unknown:
      sendAnswerLines(sNick, hosts::splitLines(plain.sAnswer));
      return;
    case Kind::Failed:
      m_console.print("*** the plug-in failed on the command from " + sNick + ": " +
                      toUtf8(plain.call.failureText()));
      sendText(sNick, kRequestFailed, true);
      return;
    case Kind::Request:
      m_console.print("* " + sNick + " requests: " + printable(toUtf8(plain.sRequest).substr(1)));
      deliverAnswer(sNick, answer);
      return;
  }
}

void IrcHost::handleCtcp(const IrcMessage& message, const Ctcp& ctcp) {
  const std::string& sNick = message.prefix->sNick;
  if (ctcp.sCommand == "DCC") {
    m_dcc.handleDcc(*message.prefix, senderAccount(message), ctcp.sArguments);
  } else if (ctcp.sCommand == "ACTION") {
    m_console.print("* " + sNick + " " + printable(ctcp.sArguments));
  } else if (ctcp.sCommand == "VERSION") {
    m_connection.sendNotice(sNick, formatCtcp("VERSION", "velmora-irc 1.0"));
  } else if (ctcp.sCommand == "PING") {
    m_connection.sendNotice(sNick, formatCtcp("PING", ctcp.sArguments.substr(0, 64)));
  }
}

}  // namespace velmora::irc
