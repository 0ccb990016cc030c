/*
 * Joins the XMPP link to the serving core: typed lines and contacts' requests go to m_serving,
 * whose answers come back through the transport methods as chat messages or files. run alternates
 * between the link and m_mainQueue on one thread, and stanzas are handled and sent there. Calls
 * from other threads and the results of uploads are therefore posted to that queue. File contents
 * move on the pool's threads; a file leaves by an upload slot or by Jingle, and a link is
 * downloaded only when its sender has an open request.
 */
#include "hosts/xmpp/XmppHost.h"

#include <filesystem>
#include <sstream>

#include "hosts/common/console/ConsolePlugin.h"
#include "hosts/common/console/ProgressBar.h"
#include "hosts/xmpp/Http.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/MessageBody.h"
#include "hosts/xmpp/Routing.h"
#include "hosts/xmpp/UploadCheck.h"
#include "hosts/xmpp/UrlFileName.h"
#include "hosts/xmpp/jingle/OfferCheck.h"
#include "session/NotifyMessage.h"

namespace velmora::xmpp {

using hosts::formatSize;
using hosts::printable;

namespace {

constexpr std::string_view kHostCommands =
    "host commands: /chat JID (talk with JID), /roster, /hostinfo, /quit";

}  // namespace

// The lambdas capture this while later members are still unbuilt: m_client's handlers use m_jingle
// and m_serving, for instance. That works because they are called only once the link runs, after
// construction, so nothing here may connect yet.
XmppHost::XmppHost(HostOptions options, hosts::Console& console, hosts::HostService& service)
    : m_options(std::move(options)),
      m_console(console),
      m_service(service),
      m_client(m_options.server,
               XmppClient::Handlers{
                   [this] { onOnline(); }, [this](xmpp_stanza_t* pMessage) { onMessage(pMessage); },
                   [this](xmpp_stanza_t* pPresence) { onPresence(pPresence); },
                   [this](xmpp_stanza_t* pIq) { onIqRequest(pIq); },
                   [this](const std::string& sStatus) { m_console.print("*** " + sStatus); }}),
      m_upload(m_client, console),
      m_sChat(m_options.sChat),
      m_transfers(std::make_unique<TransferPool>(m_options.local.transfers.nMaxTransfers)),
      m_jingle(std::make_unique<jingle::JingleTransfers>(
          jingle::JingleTransfers::Services{
              m_client, m_mainQueue, m_console, [this]() -> TransferPool& { return *m_transfers; },
              [this](const std::string& sBare) { return m_openRequests.take(sBare); },
              [this](const std::string& sTo, const std::string& sBody) { sendChat(sTo, sBody); }},
          m_options.jingle, m_options.http, m_options.local.receivedFiles())),
      m_serving(console, *this, {kHostCommands, "/chat JID", kPlainWording}) {}

XmppHost::~XmppHost() {
  m_transfers.reset();  // running transfers give up and leave nothing behind
  // How they ended is still reported (an upload stopped is audited as such).
  m_mainQueue.drain();
}

// Connecting comes last, so a plug-in or share that cannot be started raises its error before any
// sign-in.
void XmppHost::start() {
  m_serving.start([this](hosts::PublishInfo& published) {
    return hosts::startConsolePlugin(m_options.local, m_console, plugin::ObjectRef{this},
                                     published);
  });
  m_service.start(m_serving, m_options.service);
  m_client.start();
}

// The comparison runs on the link's thread and uses the options the host was built with. m_options
// is not replaced, so a changed account setting is logged again at each reload until the restart.
// Only the service part of the fresh options is handed on.
void XmppHost::reload(HostOptions fresh) {
  m_mainQueue.post([this, fresh = std::move(fresh)] {
    const ServerSettings& now = m_options.server;
    const ServerSettings& next = fresh.server;
    if (now.sJid != next.sJid || now.sPassword != next.sPassword || now.sHost != next.sHost ||
        now.nPort != next.nPort || now.bDirectTls != next.bDirectTls ||
        now.sCaFile != next.sCaFile) {
      m_service.log().warning(
          "the account settings changed: they take a new connection, so they wait for a restart");
    }
    m_service.reload(m_serving, fresh.service);
  });
}

// Posted work waits for the current runOnce to return, so a typed line is handled after about 50
// ms at worst while the link is idle. A longer wait here would slow every posted answer.
void XmppHost::run() {
  while (!m_client.finished()) {
    m_client.runOnce(50);
    m_mainQueue.drain();
  }
}

void XmppHost::typed(std::string sLine) {
  m_mainQueue.post([this, sLine = std::move(sLine)] { m_serving.typed(sLine); });
}

// The sign-off is passed as what follows the session's end, because the contact can be told only
// while the link is still up.
void XmppHost::quit() {
  m_mainQueue.post([this] { m_serving.endSession([this] { m_client.quit(); }); });
}

std::string XmppHost::shownName(const std::string& sTo) const {
  return printable(bareOf(sTo));
}

// Each line gets the prefix, so every line of a longer message shows whose it is. "a\r\nb" prints
// two lines without the "\r"; an empty body prints nothing.
void XmppHost::printBody(const std::string& sPrefix, const std::string& sBody) {
  std::istringstream lines(sBody);
  std::string sLine;
  while (std::getline(lines, sLine)) {
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    m_console.print(sPrefix + printable(sLine));
  }
}

// A message that cannot be sent is shown to the user and dropped; it is not kept for the next
// sign-in.
void XmppHost::sendChat(const std::string& sTo, const std::string& sBody) {
  if (!m_client.send(chatMessage(m_client.context(), sTo, sBody))) {
    m_console.print("*** not sent (not connected): " + printable(sBody));
  }
}

// True means the word was one of the host's, even when its argument was wrong; false leaves it to
// the caller.
bool XmppHost::hostCommand(const std::string& sWord, const std::string& sRest) {
  if (sWord == "/chat") {
    const auto jid = parseJid(sRest);
    if (!jid || jid->sNode.empty()) {
      m_console.print("*** usage: /chat user@domain");
      return true;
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
        "; conversation: " + (m_sChat.empty() ? "none" : m_sChat) + "; file upload: " +
        (m_upload.service() ? m_upload.service()->sJid : std::string("none found")) +
        (m_options.bAnyone ? "; serving anyone" : "; serving your contacts"));
    m_console.print("*** " + std::string(kHostCommands));
  } else if (sWord == "/quit") {
    m_client.quit();
  } else {
    return false;
  }
  return true;
}

void XmppHost::offerFile(const std::string& sTo, const std::filesystem::path& file, bool) {
  uploadFile(sTo, file.string());
}

void XmppHost::sendAnswer(const std::string& sTo, const std::vector<std::string>& lines) {
  // answerBody may yield nothing, and then no message is sent or shown.
  if (const auto body = answerBody(lines)) {
    sendChat(sTo, *body);
    printBody("-> " + shownName(sTo) + ": ", *body);
  }
}

// ---- What arrives ------------------------------------------------------------------------

void XmppHost::onOnline() {
  // This runs after every sign-in, also after a reconnect, so the roster is replaced and the
  // upload service looked for afresh each time.
  m_jingle->signedIn();
  m_client.sendIq(iqQuery(m_client.context(), "get", m_client.newId(), "", "query", ns::kRoster),
                  [this](xmpp_stanza_t* pResult) {
                    // Null means the link went down first; the next sign-in asks again.
                    if (!pResult) return;
                    m_roster.replace(readRosterItems(pResult));
                    m_bRosterLoaded = true;
                    m_console.print("*** contact list: " + std::to_string(m_roster.items().size()) +
                                    " contact(s)");
                    // Presence is announced only after the roster is in, because a server starts
                    // delivering messages to an available client and routeMessage judges their
                    // senders by the roster.
                    Stanza presence(xmpp_presence_new(m_client.context()));
                    m_client.send(presence);
                  });
  m_upload.discover([this](xmpp_stanza_t* pInfo) { m_jingle->noteServerItem(pInfo); });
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
  // Jingle has the next say after roster pushes. What it does not take gets an error reply, since
  // XMPP requires an answer to every get and set.
  if (m_jingle->handleIq(pIq)) return;
  m_client.send(unsupportedIqReply(pIq));
}

void XmppHost::onPresence(xmpp_stanza_t* pPresence) {
  m_jingle->notePresence(pPresence);
  const char* pType = xmpp_stanza_get_type(pPresence);
  const char* pFrom = xmpp_stanza_get_from(pPresence);
  // The request is only shown. Nothing is approved here, so a stranger gains no access by asking.
  if (pType && pFrom && std::string(pType) == "subscribe") {
    m_console.print("*** " + printable(bareOf(pFrom)) +
                    " asks to be your contact (approve it in your usual client to let them use "
                    "your server)");
  }
}

void XmppHost::onMessage(xmpp_stanza_t* pStanza) {
  const IncomingMessage message = readMessage(pStanza);
  // The route is decided from the roster and the policy before anything is shown or run. The
  // branches below that read message.body rely on routeMessage choosing them only for a message
  // that has one.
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
      // The refusal goes to the full address the message came from, so it reaches the client that
      // asked, while the roster was checked for the sender.
      sendChat(message.sFrom, kRefusal);
      return;
    case Route::Chat: {
      printBody("<" + sSenderShown + "> ", *message.body);
      const auto url = offeredUrl(message);
      // A message that routeMessage gave a reason for is shown as chat, but a link in it is not
      // followed.
      if (!url || !routed.sWhy.empty()) return;
      // The open request is looked up by sender and taken before downloadOffer checks the URL and
      // the pool. Nothing there puts it back, so after a refusal the file has to be asked for
      // again.
      if (!m_openRequests.take(sSender)) {
        m_console.print("*** ignored the file offered by " + sSenderShown +
                        ": no file was asked of " + sSenderShown);
        return;
      }
      downloadOffer(sSender, *url);
      return;
    }
    case Route::Request:
    case Route::PlainCommand:
      // Both addresses are passed on: the full one for the reply, the sender's for telling
      // contacts apart.
      m_serving.contactAsks(message.sFrom, sSender, routed.sBody,
                            routed.route == Route::PlainCommand);
      return;
  }
}

// ---- Files -------------------------------------------------------------------------------

void XmppHost::uploadFile(const std::string& sTo, const std::string& sPath) {
  const std::string sName = std::filesystem::path(sPath).filename().string();
  const std::string sShown = printable(bareOf(sTo));
  std::error_code error;
  // The overload with an error code reports a missing or unreadable file here instead of throwing
  // on the link's thread.
  const std::uint64_t nSize = std::filesystem::file_size(sPath, error);
  if (error) {
    m_console.print("*** cannot send " + printable(sName) + ": " + error.message());
    sendChat(sTo, std::string(hosts::kFileCannotBeSent));
    return;
  }
  // It captures by value because the slot's answer keeps a copy and runs after this method has
  // returned.
  const auto refuse = [this, sTo, sShown](const UploadRefusal& refusal) {
    m_console.print("*** " + refusal.sForUser + " (for " + sShown + ")");
    sendChat(sTo, refusal.sForContact);
  };
  const jingle::JingleMode jingleMode = m_options.jingle.mode;
  // The choice weighs the configured mode, whether the walk for a service has ended, and the
  // service's size limit against this file. It comes before the refusals below, since a file the
  // service cannot take may still go by Jingle.
  if (jingle::goesByJingle(jingleMode, m_upload.service().has_value(), m_upload.finished(),
                           m_upload.service() ? m_upload.service()->maxFileSize : std::nullopt,
                           nSize)) {
    return m_jingle->sendFile(sTo, sPath);
  }
  // The slot request below reads the service without a test, so refuseUpload has to refuse
  // whenever there is none.
  auto refusal = refuseUpload(m_upload.service(), m_upload.finished(), sName, nSize);
  // Checked before asking for a slot, so that none is requested for an upload that could not
  // start.
  if (!refusal && m_transfers->full()) refusal = refuseBusyUpload(sName, m_options.local.transfers);
  if (refusal) return refuse(*refusal);
  const std::string sLabel = "to " + bareOf(sTo) + ": " + sName;
  m_client.sendIq(
      slotRequest(m_client.context(), m_client.newId(), m_upload.service()->sJid, sName, nSize),
      [this, sTo, sPath, sName, sShown, sLabel, nSize, refuse, jingleMode](xmpp_stanza_t* pResult) {
        // Three outcomes follow: a slot starts the upload, an error stanza in Fallback mode turns
        // to Jingle, and anything else is reported as a failure. A null result does not turn to
        // Jingle, which would need the lost link too.
        const auto slot = pResult ? readUploadSlot(pResult) : std::nullopt;
        if (!slot && pResult && jingleMode == jingle::JingleMode::Fallback) {
          // The service refused this file (its quota, most often): Jingle carries it instead.
          m_console.print("*** no upload slot for " + printable(sName) + ": " + errorText(pResult) +
                          "; sending it by Jingle");
          return m_jingle->sendFile(sTo, sPath);
        }
        if (!slot) {
          m_console.print("*** no upload slot for " + printable(sName) + ": " +
                          (pResult ? errorText(pResult) : std::string("the link was lost")));
          sendChat(sTo, std::string(hosts::kFileCannotBeSent));
          return;
        }
        // The flag is taken here: while the pool ends, m_transfers no longer points to it.
        const bool bStarted = m_transfers->tryStart(
            [this, sTo, sPath, sName, sShown, sLabel, nSize, pStopping = &m_transfers->stopping(),
             slot = *slot] {
              // From here the code runs on a pool thread. It must leave m_client and m_service
              // alone and hand its result to m_mainQueue.
              const auto started = std::chrono::steady_clock::now();
              BytesRead read;
              const auto problem =
                  putFile(slot.sPutUrl, sPath, slot.headers, m_options.http,
                          hosts::consoleProgress(m_console, sLabel, nSize), *pStopping, &read);
              hosts::TransferRecord record;
              record.sContact = bareOf(sTo);
              record.sName = std::filesystem::path(sPath).filename().string();
              // The count is of bytes read, while nSize was measured before the slot was
              // requested. An upload cut after reading 400 of 1000 bytes is recorded with both
              // numbers, and its digest comes from the same read.
              record.nBytes = read.nBytes;
              record.nSize = nSize;
              record.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started);
              record.sSha256 = read.digest.finalHex();
              // Success is tested first, so an upload that completes while the pool is stopping
              // still counts as Acknowledged. The stop flag only tells apart the ones that failed.
              record.ending = !problem     ? hosts::TransferEnding::Acknowledged
                              : *pStopping ? hosts::TransferEnding::Stopped
                                           : hosts::TransferEnding::Cut;
              m_mainQueue.post([this, sTo, sName, sShown, sLabel, nSize, problem, record,
                                sGetUrl = slot.sGetUrl] {
                // Recorded before the outcome is examined, so failed and stopped uploads are
                // reported as well.
                m_service.transferEnded(record);
                if (problem) {
                  m_console.progress("upload failed " + printable(sLabel) + ": " + *problem, true);
                  sendChat(sTo, std::string(hosts::kFileCannotBeSent));
                  return;
                }
                m_console.progress("uploaded " + formatSize(nSize) + " " + printable(sLabel), true);
                // Sent directly and not through sendChat, because the message also carries the URL
                // as a separate argument. When it cannot be sent the method stops, so no closing
                // line speaks of a link the contact never got.
                if (!m_client.send(
                        chatMessage(m_client.context(), sTo, linkBody(sName, sGetUrl), sGetUrl))) {
                  m_console.print("*** the link to " + sShown + " was not sent (not connected)");
                  return;
                }
                m_console.print("-> " + sShown + ": " + printable(sGetUrl));
                sendChat(sTo, hosts::transferDoneLine(record));
              });
            },
            [this, sTo, sLabel](const std::string& sWhat) {
              // A failure the pool reports as text takes the same way back, as sendChat belongs on
              // the link's thread.
              m_mainQueue.post([this, sTo, sLabel, sWhat] {
                m_console.progress("upload failed " + printable(sLabel) + ": " + printable(sWhat),
                                   true);
                sendChat(sTo, std::string(hosts::kFileCannotBeSent));
              });
            });
        // The pool may have filled while the slot was on its way, so the earlier check does not
        // settle it and the contact gets the same busy refusal.
        if (!bStarted) refuse(refuseBusyUpload(sName, m_options.local.transfers));
      });
}

void XmppHost::downloadOffer(const std::string& sFrom, const std::string& sUrl) {
  const std::string sShown = printable(sFrom);
  // Any other scheme is turned down before a name is derived or a thread used.
  if (!sUrl.starts_with("https://")) {
    m_console.print("*** ignored the file offered by " + sShown + ": not an https URL");
    return;
  }
  const std::string sName = fileNameOfUrl(sUrl);
  const std::string sLabel = "from " + sFrom + ": " + sName;
  const bool bStarted =
      m_transfers->tryStart([this, sUrl, sName, sLabel, pStopping = &m_transfers->stopping()] {
        std::string sOutcome;
        // Opening the file, writing it and keeping it can each fail with an exception. It is
        // caught inside the task so that the download still ends with a line for the user.
        try {
          hosts::ReceivedFile file(m_options.local.receivedFiles());
          std::uint64_t nReceived = 0;
          // The progress total is 0 because the offer gives no size; the outcome line uses the
          // count in nReceived.
          const auto problem =
              getFile(sUrl, file, m_options.http, hosts::consoleProgress(m_console, sLabel, 0),
                      *pStopping, nReceived);
          if (problem) {
            sOutcome = "download failed " + printable(sLabel) + ": " + *problem;
          } else {
            // The received data gets its final name only after getFile reports no problem. The
            // user is shown the path keepAs returns, not the wanted name.
            const std::filesystem::path saved = file.keepAs(sName);
            sOutcome = "received " + formatSize(nReceived) + " " + printable(sLabel) +
                       " saved as " + saved.string();
          }
        } catch (const std::exception& error) {
          sOutcome = "download failed " + printable(sLabel) + ": " + error.what();
        }
        m_console.progress(sOutcome, true);
      });
  // Only the local user is told that the pool is full; no message goes to the contact.
  if (!bStarted) {
    m_console.print("*** did not take the file offered by " + sShown + ": " +
                    hosts::atTransferLimit(m_options.local.transfers) + "; ask for it again later");
  }
}

}  // namespace velmora::xmpp
