/*
 * Keeps one libstrophe connection signed in and passes its events to the owner's handlers. Calls
 * to runOnce drive it: libstrophe reports through the static callbacks, then tick makes a due
 * reconnect or sends a ping. A failed attempt and a dropped link both end in lost, which answers
 * the waiting iqs with null and sets the time of the next attempt. Nothing here is locked, so
 * calls belong on the thread that runs runOnce.
 */
#include "hosts/xmpp/XmppClient.h"

#include <cstring>

#include "hosts/xmpp/Jid.h"

namespace velmora::xmpp {
namespace {

// With both values at 30 s, a ping sent 30 s after sign-in and still unanswered just past 60 s
// ends the link.
constexpr std::chrono::seconds kPingEvery{30};
constexpr std::chrono::seconds kPingPatience{30};
constexpr std::chrono::seconds kLongestPause{30};
constexpr const char* kResource = "velmora";

// libstrophe reports a certificate that failed its check without any context of ours; the
// link is refused and the reason kept for the status line of the failure that follows.
std::string g_sCertificateProblem;

// Returning 0 makes libstrophe reject the certificate; onConnection then finds the reason in the
// global.
int refuseCertificate(const xmpp_tlscert_t*, const char* const pError) {
  g_sCertificateProblem = pError ? pError : "the certificate was not accepted";
  return 0;
}

bool hasNamespace(xmpp_stanza_t* pStanza, const char* pNamespace) {
  for (xmpp_stanza_t* pChild = xmpp_stanza_get_children(pStanza); pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    const char* pNs = xmpp_stanza_is_tag(pChild) ? xmpp_stanza_get_ns(pChild) : nullptr;
    if (pNs && std::strcmp(pNs, pNamespace) == 0) return true;
  }
  return false;
}

}  // namespace

XmppClient::XmppClient(ServerSettings settings, Handlers handlers)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers)) {
  // An address that does not parse is kept as given, with an empty domain, so construction goes
  // on.
  const auto jid = parseJid(m_settings.sJid);
  m_sBareJid = jid ? jid->bare() : m_settings.sJid;
  m_sDomain = jid ? jid->sDomain : std::string();
  xmpp_initialize();
  m_pCtx = xmpp_ctx_new(nullptr, nullptr);  // no logger: nothing of the stream, nor the
                                            // password, is ever written anywhere
}

XmppClient::~XmppClient() {
  if (m_pConn) xmpp_conn_release(m_pConn);
  xmpp_ctx_free(m_pCtx);
  xmpp_shutdown();
}

void XmppClient::start() {
  connect();
}

// Each attempt gets a fresh connection, and the previous one is released. lost only schedules the
// attempt and tick makes it, so a connection is not released from inside its own callback.
void XmppClient::connect() {
  if (m_pConn) xmpp_conn_release(m_pConn);
  m_pConn = xmpp_conn_new(m_pCtx);
  long nFlags = XMPP_CONN_FLAG_MANDATORY_TLS;
  if (m_settings.bDirectTls) nFlags |= XMPP_CONN_FLAG_LEGACY_SSL;
  xmpp_conn_set_flags(m_pConn, nFlags);
  xmpp_conn_set_jid(m_pConn, (m_sBareJid + "/" + kResource).c_str());
  xmpp_conn_set_pass(m_pConn, m_settings.sPassword.c_str());
  if (!m_settings.sCaFile.empty()) xmpp_conn_set_cafile(m_pConn, m_settings.sCaFile.c_str());
  xmpp_conn_set_certfail_handler(m_pConn, refuseCertificate);
  // A reason left from an earlier attempt would otherwise be shown for this one's failure.
  g_sCertificateProblem.clear();
  const std::string sWhere =
      m_settings.sHost.empty()
          ? m_sDomain
          : m_settings.sHost + ":" +
                std::to_string(m_settings.nPort ? m_settings.nPort
                                                : (m_settings.bDirectTls ? 5223 : 5222));
  m_handlers.onStatus("connecting to " + sWhere);
  // Set before the attempt, because lost clears it again when the call below fails at once.
  m_bConnected = true;
  const unsigned short nPort =
      m_settings.nPort ? m_settings.nPort : (m_settings.bDirectTls ? 5223 : 5222);
  // An empty host passes null and port 0, which leaves libstrophe to find the server from the JID.
  // A given host with port 0 gets 5223 for direct TLS and 5222 otherwise.
  const int nResult =
      xmpp_connect_client(m_pConn, m_settings.sHost.empty() ? nullptr : m_settings.sHost.c_str(),
                          m_settings.sHost.empty() ? 0 : nPort, onConnection, this);
  if (nResult != XMPP_EOK) lost("cannot connect to " + sWhere);
}

void XmppClient::onConnection(xmpp_conn_t* pConn, xmpp_conn_event_t event, int nError,
                              xmpp_stream_error_t* pStreamError, void* pSelf) {
  auto* self = static_cast<XmppClient*>(pSelf);
  if (event == XMPP_CONN_CONNECT) {
    self->m_bOnline = true;
    self->m_backoff = std::chrono::seconds(1);
    const char* pBound = xmpp_conn_get_bound_jid(pConn);
    self->m_sBoundJid = pBound ? pBound : self->m_sBareJid;
    xmpp_handler_add(pConn, onStanza, nullptr, nullptr, nullptr, self);
    self->m_nextPing = Clock::now() + kPingEvery;
    self->m_sPingId.clear();
    self->m_handlers.onStatus("signed in as " + self->m_sBoundJid);
    self->m_handlers.onOnline();
    return;
  }
  std::string sWhy = "the link to the server was lost";
  // The certificate's reason is tested first, since the errors libstrophe reports after a refusal
  // do not name it.
  if (!g_sCertificateProblem.empty()) {
    sWhy = "the server's certificate was refused: " + g_sCertificateProblem;
  } else if (pStreamError && pStreamError->text) {
    sWhy = std::string("the server ended the stream: ") + pStreamError->text;
  } else if (pStreamError) {
    sWhy = "the server ended the stream";
  } else if (nError != 0) {
    sWhy += std::string(" (") + std::strerror(nError) + ")";
  } else if (!self->m_bOnline && event != XMPP_CONN_CONNECT) {
    sWhy = "signing in failed (wrong password, or no TLS offered?)";
  }
  self->lost(sWhy);
}

void XmppClient::lost(const std::string& sWhy) {
  const bool bWasOnline = m_bOnline;
  m_bOnline = false;
  m_bConnected = false;
  // The map is emptied before the answers run, so they cannot change it during the loop. m_bOnline
  // is already false here, so an iq sent from an answer is turned down.
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto& [sId, answer] : pending) answer(nullptr);
  if (m_bQuitting) {
    m_handlers.onStatus("signed off");
    return;
  }
  m_handlers.onStatus((bWasOnline ? "disconnected: " : "not connected: ") + sWhy);
  m_handlers.onStatus("reconnecting in " + std::to_string(m_backoff.count()) + " s");
  m_reconnectAt = Clock::now() + m_backoff;
  m_bReconnectDue = true;
  // The pause just announced is used first, then doubled for the next failure: after 16 s comes 30
  // s, not 32 s. Signing in sets it back to 1 s.
  m_backoff = std::min(m_backoff * 2, kLongestPause);
}

void XmppClient::runOnce(unsigned long nMillis) {
  if (m_bConnected) {
    xmpp_run_once(m_pCtx, nMillis);
  } else {
    // libstrophe has nothing to wait on while no link is up.
    struct timespec pause {
      0, static_cast<long>(nMillis) * 1000000L
    };
    nanosleep(&pause, nullptr);
  }
  tick();
}

void XmppClient::tick() {
  const Clock::time_point now = Clock::now();
  if (m_bReconnectDue && !m_bQuitting && now >= m_reconnectAt) {
    m_bReconnectDue = false;
    connect();
    return;
  }
  if (!m_bOnline) return;
  if (!m_sPingId.empty() && now - m_pingSent > kPingPatience) {
    m_sPingId.clear();
    xmpp_disconnect(m_pConn);  // the server stopped answering: make a new link
    return;
  }
  if (m_sPingId.empty() && now >= m_nextPing) {
    m_sPingId = newId();
    m_pingSent = now;
    m_nextPing = now + kPingEvery;
    // The answer compares against its own copy, so a late answer to an earlier ping cannot clear a
    // newer one. An error stanza clears it as a result does, as both show that the server
    // responds.
    const std::string sId = m_sPingId;
    sendIq(iqQuery(m_pCtx, "get", sId, m_sDomain, "ping", ns::kPing), [this, sId](xmpp_stanza_t*) {
      if (m_sPingId == sId) m_sPingId.clear();
    });
  }
}

// With no link up, finished() is true at once. Otherwise the disconnect event reaches lost, which
// sees m_bQuitting and schedules nothing.
void XmppClient::quit() {
  m_bQuitting = true;
  m_bReconnectDue = false;
  if (m_bConnected && m_pConn) {
    xmpp_disconnect(m_pConn);
  }
}

bool XmppClient::send(const Stanza& stanza) {
  if (!m_bOnline) return false;
  xmpp_send(m_pConn, stanza.get());
  return true;
}

std::string XmppClient::newId() {
  return "velmora-" + std::to_string(m_nNextId++);
}

// False means the answer will not be called, either because the link is down or because the iq has
// no id. After true, it is called by handleIq or, with null, by lost.
bool XmppClient::sendIq(const Stanza& iq, IqAnswer answer) {
  if (!m_bOnline) return false;
  const char* pId = xmpp_stanza_get_id(iq.get());
  if (!pId) return false;
  m_pending[pId] = std::move(answer);
  xmpp_send(m_pConn, iq.get());
  return true;
}

int XmppClient::onStanza(xmpp_conn_t*, xmpp_stanza_t* pStanza, void* pSelf) {
  auto* self = static_cast<XmppClient*>(pSelf);
  const char* pName = xmpp_stanza_get_name(pStanza);
  if (!pName) return 1;
  if (std::strcmp(pName, "message") == 0) {
    self->m_handlers.onMessage(pStanza);
  } else if (std::strcmp(pName, "presence") == 0) {
    self->m_handlers.onPresence(pStanza);
  } else if (std::strcmp(pName, "iq") == 0) {
    self->handleIq(pStanza);
  }
  return 1;  // stay installed
}

void XmppClient::handleIq(xmpp_stanza_t* pIq) {
  const char* pType = xmpp_stanza_get_type(pIq);
  const std::string sType = pType ? pType : "";
  if (sType == "result" || sType == "error") {
    const char* pId = xmpp_stanza_get_id(pIq);
    const auto found = pId ? m_pending.find(pId) : m_pending.end();
    // A result or error nobody waits for is dropped, as XMPP allows no reply to either.
    if (found == m_pending.end()) return;
    // Taken out of the map before it is called, so the answer may send further iqs and cannot run
    // twice.
    IqAnswer answer = std::move(found->second);
    m_pending.erase(found);
    answer(pIq);
    return;
  }
  if (sType != "get" && sType != "set") return;
  if (sType == "get" && hasNamespace(pIq, ns::kPing)) {
    Stanza reply(xmpp_stanza_reply(pIq));
    xmpp_stanza_set_type(reply.get(), "result");
    send(reply);
    return;
  }
  m_handlers.onIqRequest(pIq);
}

}  // namespace velmora::xmpp
