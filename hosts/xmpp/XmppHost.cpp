#include "hosts/xmpp/XmppHost.h"

#include <filesystem>
#include <future>
#include <sstream>

#include "hosts/irc/HostServices.h"
#include "hosts/irc/ProgressBar.h"
#include "hosts/xmpp/Http.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/ReceivedFile.h"
#include "session/NotifyMessage.h"

namespace velmora::xmpp {
namespace {

using irc::printable;

constexpr std::string_view kHostCommands =
    "host commands: /chat JID (talk with JID), /roster, /hostinfo, /quit";

std::string firstWord(const std::string& sLine) {
  return sLine.substr(0, sLine.find(' '));
}

std::string afterFirstWord(const std::string& sLine) {
  const std::size_t nBlank = sLine.find(' ');
  if (nBlank == std::string::npos) return {};
  const std::size_t nStart = sLine.find_first_not_of(' ', nBlank);
  return nStart == std::string::npos ? std::string() : sLine.substr(nStart);
}

// A request whose answer may be a file: the contact may then offer one by its URL.
bool mayBeAnsweredWithFile(const std::string& sBody) {
  if (const auto message = session::splitNotifyMessage(fromUtf8(sBody))) {
    return message->sCode == session::code::kGet || message->sCode == session::code::kDir;
  }
  const std::string sWord = firstWord(sBody);
  return sWord == "!get" || sWord == "!dir";
}

platform::NativeOptions nativeOptionsFor(const HostOptions& options, irc::Console& console) {
  const std::filesystem::path pluginFolder = options.stateFolder / "plugin";
  std::filesystem::create_directories(pluginFolder);
  platform::NativeOptions native;
  native.driveFolders = options.driveFolders;
  native.sOwnFolder =
      platform::dosPathOf(native, std::filesystem::canonical(pluginFolder).string());
  native.pInput = &console.modalInput();
  native.pOutput = &console.modalOutput();
  return native;
}

std::vector<std::string> utf8Lines(const std::vector<Text>& lines) {
  std::vector<std::string> out;
  for (const Text& sLine : lines) out.push_back(toUtf8(sLine));
  return out;
}

// The bar is drawn once the total is known (a download learns it from the answer's headers).
Progress progressBar(irc::Console& console, const std::string& sLabel, std::uint64_t nSize) {
  auto bar = std::make_shared<std::optional<irc::ProgressBar>>();
  if (nSize > 0) bar->emplace(printable(sLabel), nSize);
  return [&console, bar, sLabel](std::uint64_t nDone, std::uint64_t nTotal) {
    if (!*bar && nTotal > 0) bar->emplace(printable(sLabel), nTotal);
    if (*bar && (*bar)->due(nDone, std::chrono::steady_clock::now())) {
      console.progress((*bar)->render(nDone), false);
    }
  };
}

}  // namespace

XmppHost::XmppHost(HostOptions options, irc::Console& console)
    : m_options(std::move(options)),
      m_console(console),
      m_client(m_options.server,
               XmppClient::Handlers{
                   [this] { onOnline(); }, [this](xmpp_stanza_t* pMessage) { onMessage(pMessage); },
                   [this](xmpp_stanza_t* pPresence) { onPresence(pPresence); },
                   [this](xmpp_stanza_t* pIq) { onIqRequest(pIq); },
                   [this](const std::string& sStatus) { m_console.print("*** " + sStatus); }}),
      m_sChat(m_options.sChat),
      m_pluginWorker(std::make_unique<Worker>()),
      m_transferWorker(std::make_unique<Worker>()) {}

XmppHost::~XmppHost() {
  m_transferWorker.reset();
  m_pluginWorker->post([this] { m_plugin.reset(); });
  m_console.endOfInput();  // a notice still waiting for Enter gives way
  m_pluginWorker.reset();
}

void XmppHost::start() {
  std::promise<void> loaded;
  std::future<void> done = loaded.get_future();
  m_pluginWorker->post([this, &loaded] {
    try {
      const platform::NativeOptions native = nativeOptionsFor(m_options, m_console);
      auto services = std::make_shared<irc::HostServices>(native, m_console, m_options.answers);
      m_plugin = makePluginLink(services, native);
      loaded.set_value();
    } catch (...) {
      loaded.set_exception(std::current_exception());
    }
  });
  done.get();
  std::string sCommands;
  for (const Text& sCommand : m_plugin->publishedCommands()) {
    sCommands += (sCommands.empty() ? "" : ", ") + toUtf8(sCommand);
  }
  m_console.print("*** plug-in \"" + toUtf8(m_plugin->pluginName()) + "\" loaded (" + sCommands +
                  ")");
  m_console.print("*** " + std::string(kHostCommands));
  if (!m_sChat.empty()) m_console.print("*** conversation with " + m_sChat);
  m_client.start();
}

void XmppHost::run() {
  while (!m_client.finished()) {
    m_client.runOnce(50);
    m_mainQueue.drain();
  }
}

void XmppHost::typed(std::string sLine) {
  m_mainQueue.post([this, sLine = std::move(sLine)] { handleTyped(sLine); });
}

void XmppHost::quit() {
  m_mainQueue.post([this] { m_client.quit(); });
}

ConversationId XmppHost::conversationWith(const std::string& sBareJid) {
  auto& conversation = m_conversations[sBareJid];
  if (!conversation) conversation = std::make_unique<std::string>(sBareJid);
  return conversation.get();
}

void XmppHost::askPlugin(std::function<std::optional<PluginReply>(PluginLink&)> call,
                         std::function<void(const PluginReply&)> then) {
  m_pluginWorker->post([this, call = std::move(call), then = std::move(then)] {
    const std::optional<PluginReply> reply = call(*m_plugin);
    if (!reply) return;
    m_mainQueue.post([then, reply = *reply] { then(reply); });
  });
}

void XmppHost::printBody(const std::string& sPrefix, const std::string& sBody) {
  std::istringstream lines(sBody);
  std::string sLine;
  while (std::getline(lines, sLine)) {
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    m_console.print(sPrefix + printable(sLine));
  }
}

void XmppHost::sendChat(const std::string& sTo, const std::string& sBody) {
  if (!m_client.send(chatMessage(m_client.context(), sTo, sBody))) {
    m_console.print("*** not sent (not connected): " + printable(sBody));
  }
}

void XmppHost::noteRequestSent(const std::string& sTo, const std::string& sBody) {
  if (mayBeAnsweredWithFile(sBody)) m_openRequests.expect(bareOf(sTo));
}

// ---- What the user types -----------------------------------------------------------------

void XmppHost::handleTyped(const std::string& sRawLine) {
  std::string sLine = sRawLine;
  if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
  if (sLine.empty()) return;
  if (sLine.starts_with('/')) return handleHostCommand(sLine);
  if (m_sChat.empty()) {
    m_console.print("*** not sent: pick a conversation first with /chat JID");
    return;
  }
  sendChat(m_sChat, sLine);
  noteRequestSent(m_sChat, sLine);
  m_console.print("-> " + m_sChat + ": " + printable(sLine));
}

void XmppHost::handleHostCommand(const std::string& sLine) {
  const std::string sWord = firstWord(sLine);
  const std::string sRest = afterFirstWord(sLine);
  if (sWord == "/chat") {
    const auto jid = parseJid(sRest);
    if (!jid || jid->sNode.empty()) {
      m_console.print("*** usage: /chat user@domain");
      return;
    }
    m_sChat = jid->bare();
    m_console.print("*** conversation with " + m_sChat);
  } else if (sWord == "/roster") {
    if (m_roster.items().empty()) m_console.print("*** your contact list is empty");
    for (const auto& [sJid, item] : m_roster.items()) {
      m_console.print("*** " + sJid +
                      (item.sName.empty() ? "" : " (" + printable(item.sName) + ")") +
                      ": subscription " + item.sSubscription +
                      (m_roster.mayAsk(sJid) ? ", may use your server" : ""));
    }
  } else if (sWord == "/hostinfo") {
    m_console.print(
        "*** " +
        (m_client.online() ? "signed in as " + m_client.boundJid() : std::string("not connected")) +
        "; conversation: " + (m_sChat.empty() ? "none" : m_sChat) +
        "; file upload: " + (m_uploadService ? m_uploadService->sJid : std::string("none found")) +
        (m_options.bAnyone ? "; serving anyone" : "; serving your contacts"));
    m_console.print("*** " + std::string(kHostCommands));
  } else if (sWord == "/quit") {
    m_client.quit();
  } else {
    // Every other command word is the plug-in's to take or refuse.
    const std::string sTo = m_sChat;
    const ConversationId conversation = conversationWith(sTo);
    const Text sCommand = fromUtf8(sLine);
    askPlugin([sCommand, conversation](
                  PluginLink& plugin) { return plugin.typeCommand(sCommand, conversation); },
              [this, sTo](const PluginReply& reply) { deliverTyped(sTo, reply); });
  }
}

void XmppHost::deliverTyped(const std::string& sTo, const PluginReply& reply) {
  if (!reply.bSucceeded) {
    m_console.print("*** the command failed: " + toUtf8(reply.sFailure));
    return;
  }
  if (!reply.bAnswered) {
    if (!reply.bHandled) m_console.print("*** unknown command; " + std::string(kHostCommands));
    return;
  }
  if (sTo.empty()) {
    m_console.print("*** not sent (pick a conversation with /chat JID)");
    return;
  }
  // Each line goes alone: a request must be the whole of its message.
  for (const Text& sMessage : reply.messages) {
    const std::string sText = toUtf8(sMessage);
    if (sText.empty()) continue;
    const bool bRequest = isNotifyBody(sText);
    sendChat(sTo, sText);
    noteRequestSent(sTo, sText);
    m_console.print(
        "-> " + sTo +
        (bRequest ? " (request): " + printable(sText.substr(1)) : ": " + printable(sText)));
  }
  for (const std::string& sPath : reply.files) uploadFile(sTo, sPath);
  for (const Text& sProblem : reply.problems) {
    m_console.print("*** cannot send the file " + printable(toUtf8(sProblem)));
  }
}

// ---- What arrives ------------------------------------------------------------------------

void XmppHost::onOnline() {
  m_client.sendIq(iqQuery(m_client.context(), "get", m_client.newId(), "", "query", ns::kRoster),
                  [this](xmpp_stanza_t* pResult) {
                    if (!pResult) return;
                    m_roster.replace(readRosterItems(pResult));
                    m_bRosterLoaded = true;
                    m_console.print("*** contact list: " + std::to_string(m_roster.items().size()) +
                                    " contact(s)");
                    Stanza presence(xmpp_presence_new(m_client.context()));
                    m_client.send(presence);
                  });
  discoverUploadService();
}

void XmppHost::discoverUploadService() {
  m_uploadService.reset();
  m_bUploadDiscovered = false;
  const std::string sDomain = m_client.domain();
  // The service is one of the domain's items (or the domain itself) whose disco#info names
  // the upload feature.
  auto pending = std::make_shared<int>(0);
  auto askInfo = [this, pending](const std::string& sJid) {
    ++*pending;
    m_client.sendIq(
        iqQuery(m_client.context(), "get", m_client.newId(), sJid, "query", ns::kDiscoInfo),
        [this, pending](xmpp_stanza_t* pResult) {
          --*pending;
          if (pResult && !m_uploadService) {
            if (auto service = readUploadService(pResult)) {
              m_uploadService = std::move(*service);
              m_console.print("*** file upload through " + m_uploadService->sJid);
            }
          }
          if (*pending == 0 && !m_bUploadDiscovered) {
            m_bUploadDiscovered = true;
            if (!m_uploadService) {
              m_console.print(
                  "*** the server offers no file upload (HTTP File Upload): files "
                  "cannot be sent from this account");
            }
          }
        });
  };
  ++*pending;
  m_client.sendIq(
      iqQuery(m_client.context(), "get", m_client.newId(), sDomain, "query", ns::kDiscoItems),
      [pending, askInfo, sDomain](xmpp_stanza_t* pResult) {
        askInfo(sDomain);
        if (pResult) {
          for (const std::string& sItem : readDiscoItems(pResult)) askInfo(sItem);
        }
        --*pending;
      });
}

void XmppHost::onIqRequest(xmpp_stanza_t* pIq) {
  const char* pType = xmpp_stanza_get_type(pIq);
  const char* pFrom = xmpp_stanza_get_from(pIq);
  xmpp_stanza_t* pRoster = xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ns::kRoster);
  // A roster push comes from the user's own account (or the server, without a from).
  if (pRoster && pType && std::string(pType) == "set" &&
      (!pFrom || bareOf(pFrom) == m_client.bareJid())) {
    m_roster.update(readRosterItems(pIq));
    Stanza reply(xmpp_stanza_reply(pIq));
    xmpp_stanza_set_type(reply.get(), "result");
    m_client.send(reply);
    return;
  }
  m_client.send(unsupportedIqReply(pIq));
}

void XmppHost::onPresence(xmpp_stanza_t* pPresence) {
  const char* pType = xmpp_stanza_get_type(pPresence);
  const char* pFrom = xmpp_stanza_get_from(pPresence);
  if (pType && pFrom && std::string(pType) == "subscribe") {
    m_console.print("*** " + printable(bareOf(pFrom)) +
                    " asks to be your contact (approve it in your usual client to let them use "
                    "your server)");
  }
}

void XmppHost::onMessage(xmpp_stanza_t* pStanza) {
  const IncomingMessage message = readMessage(pStanza);
  const RoutedMessage routed =
      routeMessage(message, m_roster, RoutingPolicy{m_client.bareJid(), m_options.bAnyone});
  const std::string& sSender = routed.sSender;
  const std::string sSenderShown = printable(sSender);
  switch (routed.route) {
    case Route::Ignore:
      return;
    case Route::Show:
      printBody("<" + sSenderShown + "> (" + routed.sWhy + ", not served) ", *message.body);
      return;
    case Route::Refuse:
      m_console.print("*** refused a request from " + sSenderShown +
                      ": not in your contact list with an approved subscription");
      sendChat(message.sFrom, kRefusal);
      return;
    case Route::Chat: {
      printBody("<" + sSenderShown + "> ", *message.body);
      const auto url = offeredUrl(message);
      if (!url || !routed.sWhy.empty()) return;
      if (!m_openRequests.take(sSender)) {
        m_console.print("*** ignored the file offered by " + sSenderShown +
                        ": no file was asked of " + sSenderShown);
        return;
      }
      downloadOffer(sSender, *url);
      return;
    }
    case Route::Request:
    case Route::PlainCommand: {
      m_console.print(
          "* " + sSenderShown + " requests: " +
          printable(routed.route == Route::Request ? message.body->substr(1) : *message.body));
      const Text sText = fromUtf8(*message.body);
      const Text sIdentity = fromUtf8(sSender);
      const ConversationId conversation = conversationWith(sSender);
      const bool bNotify = routed.route == Route::Request;
      const std::string sTo = message.sFrom;
      askPlugin(
          [sText, sIdentity, conversation, bNotify](PluginLink& plugin) {
            return bNotify ? plugin.receiveNotify(sText, sIdentity, conversation)
                           : plugin.receivePlainCommand(sText, sIdentity, conversation);
          },
          [this, sTo](const PluginReply& reply) { deliverAnswer(sTo, reply); });
      return;
    }
  }
}

void XmppHost::deliverAnswer(const std::string& sTo, const PluginReply& reply) {
  const std::string sShown = printable(bareOf(sTo));
  if (!reply.bSucceeded) {
    m_console.print("*** the plug-in failed on the request from " + sShown + ": " +
                    toUtf8(reply.sFailure));
    return;
  }
  if (!reply.bAnswered) {
    m_console.print("*** (the request from " + sShown + " was not answered)");
    return;
  }
  if (const auto body = answerBody(utf8Lines(reply.messages))) {
    sendChat(sTo, *body);
    printBody("-> " + sShown + ": ", *body);
  }
  for (const std::string& sPath : reply.files) uploadFile(sTo, sPath);
  for (const Text& sProblem : reply.problems) {
    m_console.print("*** cannot send the file " + printable(toUtf8(sProblem)));
  }
}

// ---- Files -------------------------------------------------------------------------------

void XmppHost::uploadFile(const std::string& sTo, const std::string& sPath) {
  const std::string sName = std::filesystem::path(sPath).filename().string();
  const std::string sShown = printable(bareOf(sTo));
  if (!m_uploadService) {
    m_console.print("*** cannot send " + printable(sName) + " to " + sShown +
                    ": your server offers no file upload (HTTP File Upload)");
    sendChat(sTo, "The file " + sName +
                      " cannot be sent: this user's server offers no file "
                      "upload.");
    return;
  }
  std::error_code error;
  const std::uint64_t nSize = std::filesystem::file_size(sPath, error);
  if (error) {
    m_console.print("*** cannot send " + printable(sName) + ": " + error.message());
    return;
  }
  if (m_uploadService->maxFileSize && nSize > *m_uploadService->maxFileSize) {
    m_console.print("*** cannot send " + printable(sName) + " (" + irc::formatSize(nSize) +
                    "): the upload service takes at most " +
                    irc::formatSize(*m_uploadService->maxFileSize));
    sendChat(sTo, "The file " + sName + " is too large for this user's server to pass on.");
    return;
  }
  const std::string sLabel = "to " + bareOf(sTo) + ": " + sName;
  m_client.sendIq(
      slotRequest(m_client.context(), m_client.newId(), m_uploadService->sJid, sName, nSize),
      [this, sTo, sPath, sName, sShown, sLabel, nSize](xmpp_stanza_t* pResult) {
        const auto slot = pResult ? readUploadSlot(pResult) : std::nullopt;
        if (!slot) {
          m_console.print("*** no upload slot for " + printable(sName) + ": " +
                          (pResult ? errorText(pResult) : std::string("the link was lost")));
          return;
        }
        m_transferWorker->post([this, sTo, sPath, sShown, sLabel, nSize, slot = *slot] {
          const auto problem = putFile(slot.sPutUrl, sPath, slot.headers, m_options.http,
                                       progressBar(m_console, sLabel, nSize));
          m_mainQueue.post([this, sTo, sShown, sLabel, nSize, problem, sGetUrl = slot.sGetUrl] {
            if (problem) {
              m_console.progress("upload failed " + printable(sLabel) + ": " + *problem, true);
              return;
            }
            m_console.progress("uploaded " + irc::formatSize(nSize) + " " + printable(sLabel),
                               true);
            if (!m_client.send(chatMessage(m_client.context(), sTo, sGetUrl, sGetUrl))) {
              m_console.print("*** the link to " + sShown + " was not sent (not connected)");
              return;
            }
            m_console.print("-> " + sShown + ": " + printable(sGetUrl));
          });
        });
      });
}

void XmppHost::downloadOffer(const std::string& sFrom, const std::string& sUrl) {
  const std::string sShown = printable(sFrom);
  if (!sUrl.starts_with("https://")) {
    m_console.print("*** ignored the file offered by " + sShown + ": not an https URL");
    return;
  }
  const std::string sName = fileNameOfUrl(sUrl);
  const std::string sLabel = "from " + sFrom + ": " + sName;
  m_transferWorker->post([this, sUrl, sName, sLabel] {
    std::string sOutcome;
    try {
      ReceivedFile file(m_options.receivedFolder);
      std::uint64_t nReceived = 0;
      const auto problem =
          getFile(sUrl, file, m_options.http, progressBar(m_console, sLabel, 0), nReceived);
      if (problem) {
        sOutcome = "download failed " + printable(sLabel) + ": " + *problem;
      } else {
        const std::filesystem::path saved = file.keepAs(sName);
        sOutcome = "received " + irc::formatSize(nReceived) + " " + printable(sLabel) +
                   " saved as " + saved.string();
      }
    } catch (const std::exception& error) {
      sOutcome = "download failed " + printable(sLabel) + ": " + error.what();
    }
    m_console.progress(sOutcome, true);
  });
}

}  // namespace velmora::xmpp
