// The link to the XMPP server, on libstrophe: TLS always (STARTTLS or direct), the server's
// certificate checked for the JID's domain against the system's store and an optional file of
// more trusted certificates, SASL, resource binding; a ping to the server every half minute,
// and after a lost link a new one with growing pauses (1 s, 2 s, 4 s... up to 30 s). It runs on
// the thread that calls runOnce.
#pragma once

#include <strophe.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "hosts/xmpp/HostOptions.h"
#include "hosts/xmpp/Stanzas.h"

namespace velmora::xmpp {

class XmppClient {
 public:
  struct Handlers {
    std::function<void()> onOnline;                    // signed in and bound
    std::function<void(xmpp_stanza_t*)> onMessage;     // every message stanza
    std::function<void(xmpp_stanza_t*)> onPresence;    // every presence stanza
    std::function<void(xmpp_stanza_t*)> onIqRequest;   // an iq get or set (not a ping)
    std::function<void(const std::string&)> onStatus;  // what the link is doing, for the user
  };
  /// The answer to an iq: a result or an error stanza, or null when the link was lost first.
  using IqAnswer = std::function<void(xmpp_stanza_t*)>;

  XmppClient(ServerSettings settings, Handlers handlers);
  ~XmppClient();
  XmppClient(const XmppClient&) = delete;
  XmppClient& operator=(const XmppClient&) = delete;

  void start();
  /// Runs the link for up to nMillis milliseconds.
  void runOnce(unsigned long nMillis);
  /// Signs off; no new link is made. finished() is true once the link is down.
  void quit();
  bool finished() const { return m_bQuitting && !m_bConnected; }

  bool online() const { return m_bOnline; }
  const std::string& boundJid() const { return m_sBoundJid; }
  const std::string& bareJid() const { return m_sBareJid; }
  const std::string& domain() const { return m_sDomain; }
  xmpp_ctx_t* context() const { return m_pCtx; }

  /// Sends a stanza when online; false when the link is down.
  bool send(const Stanza& stanza);
  /// A fresh stanza id.
  std::string newId();
  /// Sends an iq whose id is set, and calls the answer when its result or error arrives.
  bool sendIq(const Stanza& iq, IqAnswer answer);

 private:
  static void onConnection(xmpp_conn_t* pConn, xmpp_conn_event_t event, int nError,
                           xmpp_stream_error_t* pStreamError, void* pSelf);
  static int onStanza(xmpp_conn_t* pConn, xmpp_stanza_t* pStanza, void* pSelf);
  void connect();
  void lost(const std::string& sWhy);
  void handleIq(xmpp_stanza_t* pIq);
  void tick();

  using Clock = std::chrono::steady_clock;

  ServerSettings m_settings;
  Handlers m_handlers;
  std::string m_sBareJid;
  std::string m_sDomain;
  xmpp_ctx_t* m_pCtx = nullptr;
  xmpp_conn_t* m_pConn = nullptr;
  bool m_bConnected = false;  // a link is up or being made
  bool m_bOnline = false;
  bool m_bQuitting = false;
  std::string m_sBoundJid;
  std::map<std::string, IqAnswer> m_pending;
  unsigned long m_nNextId = 1;
  std::chrono::seconds m_backoff{1};
  Clock::time_point m_reconnectAt{};
  bool m_bReconnectDue = false;
  Clock::time_point m_nextPing{};
  std::string m_sPingId;
  Clock::time_point m_pingSent{};
};

}  // namespace velmora::xmpp
