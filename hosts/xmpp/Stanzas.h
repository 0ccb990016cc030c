// The stanzas velmora-xmpp sends and the parts of arriving ones it reads, on libstrophe's
// stanza objects. Builders return owned stanzas; readers take what a handler was given and
// never keep it.
#pragma once

#include <strophe.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::xmpp {

namespace ns {
inline constexpr const char* kRoster = "jabber:iq:roster";
inline constexpr const char* kDiscoInfo = "http://jabber.org/protocol/disco#info";
inline constexpr const char* kDiscoItems = "http://jabber.org/protocol/disco#items";
inline constexpr const char* kUpload = "urn:xmpp:http:upload:0";
inline constexpr const char* kOob = "jabber:x:oob";
inline constexpr const char* kPing = "urn:xmpp:ping";
inline constexpr const char* kCarbons = "urn:xmpp:carbons:2";
inline constexpr const char* kDelay = "urn:xmpp:delay";
inline constexpr const char* kLegacyDelay = "jabber:x:delay";
inline constexpr const char* kForward = "urn:xmpp:forward:0";
inline constexpr const char* kData = "jabber:x:data";
inline constexpr const char* kStanzaErrors = "urn:ietf:params:xml:ns:xmpp-stanzas";
}  // namespace ns

struct StanzaRelease {
  void operator()(xmpp_stanza_t* pStanza) const { xmpp_stanza_release(pStanza); }
};
using Stanza = std::unique_ptr<xmpp_stanza_t, StanzaRelease>;

// The building blocks of every stanza here and in the file-transfer negotiation.

/// An element of the name, in the namespace when one is given.
Stanza element(xmpp_ctx_t* pCtx, const char* pName, const char* pNamespace = nullptr);
/// An element with one text child.
Stanza textElement(xmpp_ctx_t* pCtx, const char* pName, const std::string& sText);
/// Makes child the last child of pParent.
void adopt(xmpp_stanza_t* pParent, Stanza child);
/// The attribute's value; empty when absent (or pStanza is null).
std::string attribute(xmpp_stanza_t* pStanza, const char* pName);
/// Whether pStanza is an element of the name.
bool isNamed(xmpp_stanza_t* pStanza, const char* pName);
/// The concatenated text children of an element; nothing for a null one.
std::optional<std::string> textOf(xmpp_stanza_t* pElement);
/// A decimal number that is the whole of the text and fits T; nothing otherwise.
template <typename T>
std::optional<T> numberIn(const std::string& sText) {
  T nValue{};
  const auto [pEnd, error] = std::from_chars(sText.data(), sText.data() + sText.size(), nValue);
  if (sText.empty() || error != std::errc() || pEnd != sText.data() + sText.size()) {
    return std::nullopt;
  }
  return nValue;
}

/// A chat message; with an offer URL it also carries it as out-of-band data.
Stanza chatMessage(xmpp_ctx_t* pCtx, const std::string& sTo, const std::string& sBody,
                   const std::optional<std::string>& offerUrl = std::nullopt);
/// An iq of the type with one empty child element of the name and namespace.
Stanza iqQuery(xmpp_ctx_t* pCtx, const char* pType, const std::string& sId, const std::string& sTo,
               const char* pName, const char* pNamespace);
/// The request for an upload slot of a file's name and size.
Stanza slotRequest(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sService,
                   const std::string& sFileName, std::uint64_t nSize);
/// The answer "service-unavailable" to an iq get or set the host does not serve.
Stanza unsupportedIqReply(xmpp_stanza_t* pIq);
/// The text of a stanza as it would travel.
std::string stanzaText(xmpp_stanza_t* pStanza);

/// What velmora-xmpp reads of an arriving message.
struct IncomingMessage {
  std::string sFrom;
  std::string sType;  // "chat", "normal", "error"...; "normal" when absent
  std::optional<std::string> body;
  std::optional<std::string> oobUrl;
  bool bCarbon = false;   // a copy of a message of another of the user's own clients
  bool bDelayed = false;  // stored by a server and delivered late (offline storage)
};
IncomingMessage readMessage(xmpp_stanza_t* pMessage);

struct RosterItem {
  std::string sJid;
  std::string sSubscription;  // "none", "to", "from", "both" or "remove"
  std::string sName;
};
/// The items of a roster result or a roster push.
std::vector<RosterItem> readRosterItems(xmpp_stanza_t* pIq);

/// The addresses of a disco#items result.
std::vector<std::string> readDiscoItems(xmpp_stanza_t* pIq);

struct UploadService {
  std::string sJid;
  std::optional<std::uint64_t> maxFileSize;
};
/// The upload service a disco#info result describes, if it describes one.
std::optional<UploadService> readUploadService(xmpp_stanza_t* pIq);

struct UploadSlot {
  std::string sPutUrl;
  std::string sGetUrl;
  std::vector<std::pair<std::string, std::string>> headers;  // only those a slot may set
};
/// The slot of an upload-slot result; empty when it lacks an https URL for PUT or GET.
std::optional<UploadSlot> readUploadSlot(xmpp_stanza_t* pIq);

/// The condition of an error stanza ("item-not-found"), with its text when it has one.
std::string errorText(xmpp_stanza_t* pStanza);

}  // namespace velmora::xmpp
