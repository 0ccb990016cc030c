// What the sending and the receiving side share on the link's thread: the session table and
// the routing of each session's iqs and in-band packets to it, the contacts' online clients,
// the server's bytestream proxy, and what this client says it takes.
#include "hosts/xmpp/jingle/JingleTransfers.h"

#include "hosts/common/console/ConsoleLines.h"
#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/jingle/JingleSession.h"

namespace velmora::xmpp::jingle {

using hosts::printable;

// The arguments are moved into the members, so the transfers own their settings, while Services
// still refers to a client, a queue and a console that must outlive this object.
JingleTransfers::JingleTransfers(Services services, JingleSettings settings, HttpSettings limits,
                                 std::filesystem::path receivedFolder)
    : m_services(std::move(services)),
      m_settings(std::move(settings)),
      m_limits(std::move(limits)),
      m_receivedFolder(std::move(receivedFolder)) {}

JingleTransfers::~JingleTransfers() = default;

std::vector<std::string> JingleTransfers::directAddresses() const {
  return m_settings.directAddresses ? *m_settings.directAddresses : interfaceAddresses();
}

// Sessions stay in the table; only what was learnt over the old link goes. Emptying m_proxy also
// lets noteServerItem ask again, since it passes over items while a proxy is known.
void JingleTransfers::signedIn() {
  m_resources.clear();
  m_proxy.reset();
}

void JingleTransfers::notePresence(xmpp_stanza_t* pPresence) {
  const auto jid = parseJid(attribute(pPresence, "from"));
  if (!jid || jid->sResource.empty()) return;
  const std::string sType = attribute(pPresence, "type");
  constexpr std::size_t kMostContacts = 1024;
  constexpr std::size_t kMostClientsEach = 16;
  auto found = m_resources.find(jid->bare());
  if (sType.empty()) {
    // The bounds stop new entries only: with 1024 contacts kept the next one is ignored, while a
    // known contact can still gain clients up to its 16th.
    if (found == m_resources.end()) {
      if (m_resources.size() >= kMostContacts) return;
      found = m_resources.emplace(jid->bare(), std::set<std::string>()).first;
    }
    if (found->second.size() < kMostClientsEach) found->second.insert(jid->full());
  } else if ((sType == "unavailable" || sType == "error") && found != m_resources.end()) {
    found->second.erase(jid->full());
    if (found->second.empty()) m_resources.erase(found);
  }
}

void JingleTransfers::noteServerItem(xmpp_stanza_t* pInfo) {
  if (!readDiscoInfo(pInfo).bProxy || m_proxy) return;
  const std::string sProxy = attribute(pInfo, "from");
  m_services.client.sendIq(iqQuery(m_services.client.context(), "get", m_services.client.newId(),
                                   sProxy, "query", ns::kBytestreams),
                           [this](xmpp_stanza_t* pResult) {
                             // Several proxies may have been asked before the first one answers,
                             // because m_proxy is set only here. The first readable streamhost
                             // wins and later answers are dropped.
                             if (!pResult || m_proxy) return;
                             if (auto streamhost = readStreamhost(pResult)) {
                               m_proxy = std::move(*streamhost);
                               m_services.console.print("*** bytestream proxy " +
                                                        printable(m_proxy->sJid) + " at " +
                                                        printable(m_proxy->sHost) + ":" +
                                                        std::to_string(m_proxy->nPort));
                             }
                           });
}

void JingleTransfers::reply(xmpp_stanza_t* pIq) {
  Stanza result(xmpp_stanza_reply(pIq));
  // The reply starts as a copy of the request's attributes, so without this its type would still
  // be "set".
  xmpp_stanza_set_type(result.get(), "result");
  m_services.client.send(result);
}

void JingleTransfers::replyError(xmpp_stanza_t* pIq, const char* pType, const char* pCondition) {
  m_services.client.send(Stanza(xmpp_stanza_reply_error(pIq, pType, pCondition, nullptr)));
}

bool JingleTransfers::handleIq(xmpp_stanza_t* pIq) {
  const std::string sType = attribute(pIq, "type");
  const std::string sFrom = attribute(pIq, "from");
  if (sType == "get" &&
      xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ::velmora::xmpp::ns::kDiscoInfo)) {
    m_services.client.send(discoInfoReply(pIq, advertisedFeatures()));
    return true;
  }
  if (sType != "set") return false;
  if (auto packet = readIbb(pIq)) {
    routeIbb(pIq, *packet);
    return true;
  }
  const auto action = readJingle(pIq);
  if (!action) return false;
  // An offer's session is not in the table yet, so it must branch off before the lookup, which
  // would answer item-not-found.
  if (action->sAction == "session-initiate") {
    takeOffer(pIq, *action);
    return true;
  }
  const auto found = m_sessions.find(action->sSid);
  // The id alone is not enough: the iq must come from the very address the session was opened
  // with. A wrong sender gets the same answer as an unknown id, so it cannot tell that the session
  // exists.
  if (found == m_sessions.end() || found->second->sPeer != sFrom) {
    replyError(pIq, "cancel", "item-not-found");
    return true;
  }
  Session& session = *found->second;
  // A change of transport is taken only while the session expects one, and only to in-band.
  // Checking before the push keeps a refused replacement away from the session's thread.
  if (action->sAction == "transport-replace" &&
      (!session.replaceExpected() || action->transport.kind != TransportKind::InBand)) {
    m_services.console.print("*** refused a change of transport from " + printable(sFrom) +
                             ": a transport nobody asked for");
    replyError(pIq, "cancel", "not-acceptable");
    return true;
  }
  SessionEvent event;
  event.kind = SessionEvent::Kind::Jingle;
  event.jingle = *action;
  // The event is queued before the iq is acknowledged, so a result tells the peer that the session
  // has it. A full queue gives a "wait" error instead.
  if (!session.channel.push(std::move(event))) {
    replyError(pIq, "wait", "resource-constraint");
    return true;
  }
  reply(pIq);
  return true;
}

void JingleTransfers::routeIbb(xmpp_stanza_t* pIq, const IbbPacket& packet) {
  const std::string sFrom = attribute(pIq, "from");
  // A packet names its stream, not the Jingle session that keys the table, so the sessions are
  // searched for one with this sender that allows the stream id. The first match takes it.
  for (auto& [sSid, session] : m_sessions) {
    if (session->sPeer != sFrom || !session->inBandAllowed(packet.sSid)) continue;
    SessionEvent event;
    event.kind = SessionEvent::Kind::Ibb;
    event.ibb = packet;
    if (!session->channel.push(std::move(event))) {
      replyError(pIq, "wait", "resource-constraint");
      return;
    }
    reply(pIq);
    return;
  }
  if (packet.kind == IbbPacket::Kind::Open) {
    m_services.console.print("*** refused an in-band stream from " + printable(sFrom) +
                             ": nobody asked for it");
  }
  replyError(pIq, "cancel",
             packet.kind == IbbPacket::Kind::Open ? "not-acceptable" : "item-not-found");
}

// The table and the caller share the session, so it outlives forget for as long as the returned
// pointer is held. The id must be free: an entry already under sSid would be replaced and get no
// more events.
std::shared_ptr<Session> JingleTransfers::openSession(const std::string& sSid,
                                                      const std::string& sPeer,
                                                      const std::string& sInitiator) {
  auto session = std::make_shared<Session>();
  session->sSid = sSid;
  session->sPeer = sPeer;
  session->sSelf = m_services.client.boundJid();
  session->sInitiator = sInitiator;
  m_sessions[sSid] = session;
  return session;
}

void JingleTransfers::forget(const std::string& sSid) {
  m_sessions.erase(sSid);
}

}  // namespace velmora::xmpp::jingle
