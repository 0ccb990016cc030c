/*
 * Translates between libstrophe stanzas and the plain structs the transfers work with: Jingle
 * actions and their transports, in-band bytestream packets, SOCKS5 proxy queries and service
 * discovery. Builders start from iqSet or element and hand each finished child to its parent with
 * adopt, so a caller receives one owned tree to send. Readers leave the incoming stanza untouched
 * and copy values out; a missing element or a value they cannot do without gives nullopt, while
 * lesser gaps become empty strings or zeros that the caller has to check.
 */
#include "hosts/xmpp/jingle/JingleStanzas.h"

#include <cstring>

namespace velmora::xmpp::jingle {
namespace {

// Text nodes and elements without a namespace answer false here, before strcmp could be given a
// null.
bool hasNs(xmpp_stanza_t* pStanza, const char* pNamespace) {
  const char* pNs = xmpp_stanza_is_tag(pStanza) ? xmpp_stanza_get_ns(pStanza) : nullptr;
  return pNs && std::strcmp(pNs, pNamespace) == 0;
}

// Finds the first child in the namespace whatever its name, so readIbb can look once and then tell
// open, data and close apart. A null parent gives null.
xmpp_stanza_t* childIn(xmpp_stanza_t* pParent, const char* pNamespace) {
  for (xmpp_stanza_t* pChild = pParent ? xmpp_stanza_get_children(pParent) : nullptr; pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    if (hasNs(pChild, pNamespace)) return pChild;
  }
  return nullptr;
}

void setAttribute(xmpp_stanza_t* pStanza, const char* pName, const std::string& sValue) {
  xmpp_stanza_set_attribute(pStanza, pName, sValue.c_str());
}

Stanza iqSet(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo) {
  Stanza iq(xmpp_iq_new(pCtx, "set", sId.c_str()));
  xmpp_stanza_set_to(iq.get(), sTo.c_str());
  return iq;
}

Stanza jingleElement(xmpp_ctx_t* pCtx, const char* pAction, const SessionIds& ids) {
  Stanza jingle = element(pCtx, "jingle", ns::kJingle);
  xmpp_stanza_set_attribute(jingle.get(), "action", pAction);
  setAttribute(jingle.get(), "sid", ids.sSid);
  // The initiator attribute is left out when unknown rather than sent empty.
  if (!ids.sInitiator.empty()) setAttribute(jingle.get(), "initiator", ids.sInitiator);
  return jingle;
}

// Both creator and senders are fixed to "initiator": the session's content was made by the side
// that opened it, and the file flows from that side, whichever side sends this action.
Stanza content(xmpp_ctx_t* pCtx, const SessionIds& ids) {
  Stanza result = element(pCtx, "content");
  xmpp_stanza_set_attribute(result.get(), "creator", "initiator");
  setAttribute(result.get(), "name", ids.sContentName);
  xmpp_stanza_set_attribute(result.get(), "senders", "initiator");
  return result;
}

// Date and hash are optional and are left out when empty. Size is written even when it is 0,
// because readFile turns down an offer without one.
Stanza description(xmpp_ctx_t* pCtx, const FileOffer& offer) {
  Stanza result = element(pCtx, "description", ns::kFileTransfer);
  Stanza file = element(pCtx, "file");
  if (!offer.sDate.empty()) adopt(file.get(), textElement(pCtx, "date", offer.sDate));
  adopt(file.get(), textElement(pCtx, "media-type", "application/octet-stream"));
  adopt(file.get(), textElement(pCtx, "name", offer.sName));
  // A description that says no more than the name: some clients (Libervia 0.9) cannot show
  // an offer without one.
  adopt(file.get(), textElement(pCtx, "desc", offer.sName));
  adopt(file.get(), textElement(pCtx, "size", std::to_string(offer.nSize)));
  if (!offer.sSha256.empty()) {
    Stanza hash = textElement(pCtx, "hash", offer.sSha256);
    // textElement takes no namespace, so it is set afterwards; readFile skips a hash that is not
    // in ns::kHashes.
    xmpp_stanza_set_ns(hash.get(), ns::kHashes);
    xmpp_stanza_set_attribute(hash.get(), "algo", "sha-256");
    adopt(file.get(), std::move(hash));
  }
  adopt(result.get(), std::move(file));
  return result;
}

// A missing name or date becomes an empty string, but a missing or unreadable size rejects the
// whole offer. A size of "0" is a valid offer of an empty file, since the test is on the optional
// and not on the number.
std::optional<FileOffer> readFile(xmpp_stanza_t* pDescription) {
  xmpp_stanza_t* pFile = xmpp_stanza_get_child_by_name(pDescription, "file");
  if (!pFile) return std::nullopt;
  FileOffer offer;
  offer.sName = textOf(xmpp_stanza_get_child_by_name(pFile, "name")).value_or("");
  offer.sDate = textOf(xmpp_stanza_get_child_by_name(pFile, "date")).value_or("");
  const auto size =
      numberIn<std::uint64_t>(textOf(xmpp_stanza_get_child_by_name(pFile, "size")).value_or(""));
  if (!size) return std::nullopt;  // without a size nothing can be held to it
  offer.nSize = *size;
  for (xmpp_stanza_t* pChild = xmpp_stanza_get_children(pFile); pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    // Hashes by other algorithms are passed over. If several sha-256 hashes are present, the last
    // one stays.
    if (isNamed(pChild, "hash") && hasNs(pChild, ns::kHashes) &&
        attribute(pChild, "algo") == "sha-256") {
      offer.sSha256 = textOf(pChild).value_or("");
    }
  }
  return offer;
}

// A null element gives a default Transport, so a content without a transport needs no special case
// in readJingle. The sid is read before the namespace is looked at, so it is filled in for an
// Unknown transport too.
Transport readTransport(xmpp_stanza_t* pTransport) {
  Transport transport;
  if (!pTransport) return transport;
  transport.sSid = attribute(pTransport, "sid");
  if (hasNs(pTransport, ns::kInBand)) {
    transport.kind = TransportKind::InBand;
    // An absent or unreadable block size is reported as 0, which the caller must not take for an
    // agreed size.
    transport.nBlockSize = numberIn<std::uint32_t>(attribute(pTransport, "block-size")).value_or(0);
    return transport;
  }
  if (!hasNs(pTransport, ns::kSocks5)) {
    transport.kind = TransportKind::Unknown;
    return transport;
  }
  transport.kind = TransportKind::Socks5;
  for (xmpp_stanza_t* pChild = xmpp_stanza_get_children(pTransport); pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    if (isNamed(pChild, "candidate")) {
      Candidate candidate;
      candidate.sCid = attribute(pChild, "cid");
      candidate.sHost = attribute(pChild, "host");
      candidate.sJid = attribute(pChild, "jid");
      candidate.bProxy = attribute(pChild, "type") == "proxy";
      const auto port = numberIn<std::uint16_t>(attribute(pChild, "port"));
      candidate.nPriority = numberIn<std::uint32_t>(attribute(pChild, "priority")).value_or(0);
      // A candidate without a cid, a host or a usable port is dropped on its own and the others
      // are kept. A missing priority only counts as 0, and a missing jid is let through.
      if (port && *port != 0 && !candidate.sCid.empty() && !candidate.sHost.empty()) {
        candidate.nPort = *port;
        transport.candidates.push_back(std::move(candidate));
      }
    } else if (isNamed(pChild, "candidate-used")) {
      transport.candidateUsed = attribute(pChild, "cid");
    } else if (isNamed(pChild, "candidate-error")) {
      transport.bCandidateError = true;
    } else if (isNamed(pChild, "activated")) {
      transport.activated = attribute(pChild, "cid");
    } else if (isNamed(pChild, "proxy-error")) {
      transport.bProxyError = true;
    }
  }
  return transport;
}

// The reason is the name of a child element, not its text. The optional "text" child is skipped
// wherever it stands, so a reason holding "text" and then "decline" gives "decline". The tag test
// matters because a text node has no name, and a std::string cannot be made from null.
std::string reasonOf(xmpp_stanza_t* pJingle) {
  xmpp_stanza_t* pReason = xmpp_stanza_get_child_by_name(pJingle, "reason");
  for (xmpp_stanza_t* pChild = pReason ? xmpp_stanza_get_children(pReason) : nullptr; pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    if (xmpp_stanza_is_tag(pChild) && !isNamed(pChild, "text")) {
      return xmpp_stanza_get_name(pChild);
    }
  }
  return {};
}

}  // namespace

// A contact that announced exactly this list would pass takesJingleFiles, so what is offered here
// and what is asked of others have to be changed together.
std::vector<std::string> advertisedFeatures() {
  return {ns::kJingle, ns::kFileTransfer, ns::kSocks5,        ns::kInBand,
          ns::kIbb,    ns::kBytestreams,  ns::kSha256Feature, ns::kHashes};
}

// Returns nullopt only when the iq holds no jingle element. A missing action or sid comes back as
// an empty string, and only the first content is read. The file stays unset both when there is no
// file-transfer description and when readFile rejects it.
std::optional<JingleAction> readJingle(xmpp_stanza_t* pIq) {
  xmpp_stanza_t* pJingle = xmpp_stanza_get_child_by_name_and_ns(pIq, "jingle", ns::kJingle);
  if (!pJingle) return std::nullopt;
  JingleAction action;
  action.sAction = attribute(pJingle, "action");
  action.sSid = attribute(pJingle, "sid");
  action.sInitiator = attribute(pJingle, "initiator");
  action.sReason = reasonOf(pJingle);
  if (xmpp_stanza_t* pContent = xmpp_stanza_get_child_by_name(pJingle, "content")) {
    action.sContentName = attribute(pContent, "name");
    action.sCreator = attribute(pContent, "creator");
    if (xmpp_stanza_t* pDescription =
            xmpp_stanza_get_child_by_name_and_ns(pContent, "description", ns::kFileTransfer)) {
      action.file = readFile(pDescription);
    }
    action.transport = readTransport(xmpp_stanza_get_child_by_name(pContent, "transport"));
  }
  return action;
}

// Candidates are written in the order given, without sorting; the peer has to go by the priority
// attribute. An empty sDstAddr leaves the attribute out.
Stanza socks5Transport(xmpp_ctx_t* pCtx, const std::string& sSid, const std::string& sDstAddr,
                       const std::vector<Candidate>& candidates) {
  Stanza transport = element(pCtx, "transport", ns::kSocks5);
  setAttribute(transport.get(), "sid", sSid);
  xmpp_stanza_set_attribute(transport.get(), "mode", "tcp");
  if (!sDstAddr.empty()) setAttribute(transport.get(), "dstaddr", sDstAddr);
  for (const Candidate& candidate : candidates) {
    Stanza item = element(pCtx, "candidate");
    setAttribute(item.get(), "cid", candidate.sCid);
    setAttribute(item.get(), "host", candidate.sHost);
    setAttribute(item.get(), "jid", candidate.sJid);
    setAttribute(item.get(), "port", std::to_string(candidate.nPort));
    setAttribute(item.get(), "priority", std::to_string(candidate.nPriority));
    xmpp_stanza_set_attribute(item.get(), "type", candidate.bProxy ? "proxy" : "direct");
    adopt(transport.get(), std::move(item));
  }
  return transport;
}

Stanza inBandTransport(xmpp_ctx_t* pCtx, const std::string& sSid, std::uint32_t nBlockSize) {
  Stanza transport = element(pCtx, "transport", ns::kInBand);
  setAttribute(transport.get(), "sid", sSid);
  setAttribute(transport.get(), "block-size", std::to_string(nBlockSize));
  return transport;
}

// The transport must not be null here: jingleAction puts the file's description inside the
// content, which it builds only around a transport.
Stanza sessionInitiate(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                       const SessionIds& ids, const FileOffer& file, Stanza transport) {
  return jingleAction(pCtx, sId, sTo, "session-initiate", ids, std::move(transport), file);
}

Stanza jingleAction(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                    const char* pAction, const SessionIds& ids, Stanza transport,
                    const std::optional<FileOffer>& file) {
  Stanza iq = iqSet(pCtx, sId, sTo);
  Stanza jingle = jingleElement(pCtx, pAction, ids);
  // Without a transport the action carries no content at all, and a file passed along with it is
  // left out as well.
  if (transport) {
    Stanza item = content(pCtx, ids);
    if (file) adopt(item.get(), description(pCtx, *file));
    adopt(item.get(), std::move(transport));
    adopt(jingle.get(), std::move(item));
  }
  adopt(iq.get(), std::move(jingle));
  return iq;
}

// pReport becomes the element's name, and readTransport on the other side knows "candidate-used",
// "candidate-error", "activated" and "proxy-error". An empty sCid leaves the attribute out, for
// reports that name no candidate.
Stanza socks5Report(xmpp_ctx_t* pCtx, const std::string& sSid, const char* pReport,
                    const std::string& sCid) {
  Stanza transport = element(pCtx, "transport", ns::kSocks5);
  setAttribute(transport.get(), "sid", sSid);
  Stanza report = element(pCtx, pReport);
  if (!sCid.empty()) setAttribute(report.get(), "cid", sCid);
  adopt(transport.get(), std::move(report));
  return transport;
}

Stanza sessionTerminate(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                        const SessionIds& ids, const char* pReason, const std::string& sText) {
  Stanza iq = iqSet(pCtx, sId, sTo);
  Stanza jingle = jingleElement(pCtx, "session-terminate", ids);
  Stanza reason = element(pCtx, "reason");
  // The condition is an empty element named by pReason, so the pointer has to be a valid element
  // name and not null. The free text goes beside it, where reasonOf skips it.
  adopt(reason.get(), element(pCtx, pReason));
  if (!sText.empty()) adopt(reason.get(), textElement(pCtx, "text", sText));
  adopt(jingle.get(), std::move(reason));
  adopt(iq.get(), std::move(jingle));
  return iq;
}

Stanza ibbOpen(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
               const std::string& sSid, std::uint32_t nBlockSize) {
  Stanza iq = iqSet(pCtx, sId, sTo);
  Stanza open = element(pCtx, "open", ns::kIbb);
  setAttribute(open.get(), "block-size", std::to_string(nBlockSize));
  setAttribute(open.get(), "sid", sSid);
  // Announces that the data will travel in iq stanzas, which is how ibbData builds its packets, so
  // each one gets an answer.
  xmpp_stanza_set_attribute(open.get(), "stanza", "iq");
  adopt(iq.get(), std::move(open));
  return iq;
}

// sBase64 must already be encoded, as it is written unchanged. nSeq is 16 bits wide, so a caller
// that counts up in that type goes from 65535 back to 0.
Stanza ibbData(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
               const std::string& sSid, std::uint16_t nSeq, const std::string& sBase64) {
  Stanza iq = iqSet(pCtx, sId, sTo);
  Stanza data = textElement(pCtx, "data", sBase64);
  xmpp_stanza_set_ns(data.get(), ns::kIbb);
  setAttribute(data.get(), "seq", std::to_string(nSeq));
  setAttribute(data.get(), "sid", sSid);
  adopt(iq.get(), std::move(data));
  return iq;
}

Stanza ibbClose(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                const std::string& sSid) {
  Stanza iq = iqSet(pCtx, sId, sTo);
  Stanza close = element(pCtx, "close", ns::kIbb);
  setAttribute(close.get(), "sid", sSid);
  adopt(iq.get(), std::move(close));
  return iq;
}

// A packet without a sid is rejected first, because it could not be matched to a stream. An open
// also needs a block size above 0 and a data packet a readable seq; a seq of 0 is valid, so only
// its absence is refused.
std::optional<IbbPacket> readIbb(xmpp_stanza_t* pIq) {
  xmpp_stanza_t* pElement = childIn(pIq, ns::kIbb);
  if (!pElement) return std::nullopt;
  IbbPacket packet;
  packet.sSid = attribute(pElement, "sid");
  if (packet.sSid.empty()) return std::nullopt;
  if (isNamed(pElement, "open")) {
    packet.kind = IbbPacket::Kind::Open;
    const auto size = numberIn<std::uint32_t>(attribute(pElement, "block-size"));
    if (!size || *size == 0) return std::nullopt;
    packet.nBlockSize = *size;
  } else if (isNamed(pElement, "data")) {
    // This branch does not set kind, so it relies on the default of IbbPacket; changing that
    // default would mislabel data packets.
    const auto seq = numberIn<std::uint16_t>(attribute(pElement, "seq"));
    if (!seq) return std::nullopt;
    packet.nSeq = *seq;
    packet.sBase64 = textOf(pElement).value_or("");
  } else if (isNamed(pElement, "close")) {
    packet.kind = IbbPacket::Kind::Close;
  } else {
    return std::nullopt;
  }
  return packet;
}

// The iq is addressed to the proxy, not to the contact; the contact's address goes in the activate
// element as sTarget, and the sid tells the proxy which stream is meant.
Stanza proxyActivate(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sProxy,
                     const std::string& sSid, const std::string& sTarget) {
  Stanza iq = iqSet(pCtx, sId, sProxy);
  Stanza query = element(pCtx, "query", ns::kBytestreams);
  setAttribute(query.get(), "sid", sSid);
  adopt(query.get(), textElement(pCtx, "activate", sTarget));
  adopt(iq.get(), std::move(query));
  return iq;
}

// Takes the first streamhost of a proxy's answer. Unlike in readTransport, the jid is required
// too. The cid and priority are not part of the answer, so the caller has to fill them in before
// offering the candidate: readTransport drops one without a cid.
std::optional<Candidate> readStreamhost(xmpp_stanza_t* pIq) {
  xmpp_stanza_t* pQuery = xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ns::kBytestreams);
  xmpp_stanza_t* pHost = pQuery ? xmpp_stanza_get_child_by_name(pQuery, "streamhost") : nullptr;
  if (!pHost) return std::nullopt;
  Candidate candidate;
  candidate.sJid = attribute(pHost, "jid");
  candidate.sHost = attribute(pHost, "host");
  const auto port = numberIn<std::uint16_t>(attribute(pHost, "port"));
  if (candidate.sJid.empty() || candidate.sHost.empty() || !port || *port == 0) {
    return std::nullopt;
  }
  candidate.nPort = *port;
  candidate.bProxy = true;
  return candidate;
}

// An answer without a query gives the same result as one that lists nothing: no features and
// bProxy false. An identity counts as a proxy only when both its category and its type fit.
DiscoInfo readDiscoInfo(xmpp_stanza_t* pIq) {
  DiscoInfo info;
  xmpp_stanza_t* pQuery =
      xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ::velmora::xmpp::ns::kDiscoInfo);
  for (xmpp_stanza_t* pChild = pQuery ? xmpp_stanza_get_children(pQuery) : nullptr; pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    if (isNamed(pChild, "feature") && !attribute(pChild, "var").empty()) {
      info.features.insert(attribute(pChild, "var"));
    } else if (isNamed(pChild, "identity") && attribute(pChild, "category") == "proxy" &&
               attribute(pChild, "type") == "bytestreams") {
      info.bProxy = true;
    }
  }
  return info;
}

// One of the two transports is enough: Jingle, file transfer and in-band without SOCKS5 gives
// true, while Jingle and file transfer alone give false.
bool takesJingleFiles(const DiscoInfo& info) {
  const auto has = [&](const char* pFeature) { return info.features.count(pFeature) > 0; };
  return has(ns::kJingle) && has(ns::kFileTransfer) && (has(ns::kSocks5) || has(ns::kInBand));
}

Stanza discoInfoReply(xmpp_stanza_t* pGet, const std::vector<std::string>& features) {
  Stanza reply(xmpp_stanza_reply(pGet));
  // The reply is a copy of the request's attributes, its id included, turned back to the sender.
  // Its type is therefore still "get" until it is set here.
  xmpp_stanza_set_type(reply.get(), "result");
  xmpp_ctx_t* pCtx = xmpp_stanza_get_context(pGet);
  Stanza query = element(pCtx, "query", ::velmora::xmpp::ns::kDiscoInfo);
  const std::string sNode = attribute(
      xmpp_stanza_get_child_by_name_and_ns(pGet, "query", ::velmora::xmpp::ns::kDiscoInfo), "node");
  // Service discovery expects a node that was asked about to be repeated in the answer, so it is
  // echoed when present.
  if (!sNode.empty()) setAttribute(query.get(), "node", sNode);
  Stanza identity = element(pCtx, "identity");
  xmpp_stanza_set_attribute(identity.get(), "category", "client");
  xmpp_stanza_set_attribute(identity.get(), "type", "console");
  xmpp_stanza_set_attribute(identity.get(), "name", "velmora-xmpp");
  adopt(query.get(), std::move(identity));
  // The discovery namespace is put in front here, so callers pass only their own features and need
  // not list it.
  std::vector<std::string> all{::velmora::xmpp::ns::kDiscoInfo};
  all.insert(all.end(), features.begin(), features.end());
  for (const std::string& sFeature : all) {
    Stanza feature = element(pCtx, "feature");
    setAttribute(feature.get(), "var", sFeature);
    adopt(query.get(), std::move(feature));
  }
  adopt(reply.get(), std::move(query));
  return reply;
}

}  // namespace velmora::xmpp::jingle
