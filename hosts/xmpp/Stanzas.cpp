/*
 * Translates between libstrophe's stanza trees and the plain structs the host works with. Builders
 * nest elements through adopt(), which hands each child to its parent, so only the outermost
 * stanza is left for the caller to own. Readers look children up by name and namespace, copy what
 * they need into strings, and turn missing parts into empty values or nothing, so their results
 * outlive the stanza.
 */
#include "hosts/xmpp/Stanzas.h"

#include <cstring>

#include "platform/Text.h"

namespace velmora::xmpp {

std::string attribute(xmpp_stanza_t* pStanza, const char* pName) {
  const char* pValue = pStanza ? xmpp_stanza_get_attribute(pStanza, pName) : nullptr;
  return pValue ? pValue : "";
}

bool isNamed(xmpp_stanza_t* pStanza, const char* pName) {
  // Text nodes sit among the children too and have no element name, so the kind is tested first.
  const char* pHas = xmpp_stanza_is_tag(pStanza) ? xmpp_stanza_get_name(pStanza) : nullptr;
  return pHas && std::strcmp(pHas, pName) == 0;
}

std::optional<std::string> textOf(xmpp_stanza_t* pElement) {
  // Keeps a missing element apart from an empty one: no body gives nothing, an empty body gives
  // "".
  if (!pElement) return std::nullopt;
  std::string sText;
  for (xmpp_stanza_t* pChild = xmpp_stanza_get_children(pElement); pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    // Only direct text children count; text inside nested elements is skipped.
    if (xmpp_stanza_is_text(pChild)) {
      if (const char* pText = xmpp_stanza_get_text_ptr(pChild)) sText += pText;
    }
  }
  return sText;
}

Stanza element(xmpp_ctx_t* pCtx, const char* pName, const char* pNamespace) {
  Stanza stanza(xmpp_stanza_new(pCtx));
  xmpp_stanza_set_name(stanza.get(), pName);
  if (pNamespace) xmpp_stanza_set_ns(stanza.get(), pNamespace);
  return stanza;
}

Stanza textElement(xmpp_ctx_t* pCtx, const char* pName, const std::string& sText) {
  Stanza stanza = element(pCtx, pName);
  Stanza text(xmpp_stanza_new(pCtx));
  xmpp_stanza_set_text(text.get(), sText.c_str());
  // The last argument 0 means the child is not cloned: the parent takes over this reference, so
  // release() must give it up or it would be released twice.
  xmpp_stanza_add_child_ex(stanza.get(), text.release(), 0);
  return stanza;
}

// Child is taken by value, so a caller has to move its stanza in and cannot go on using it as
// owner.
void adopt(xmpp_stanza_t* pParent, Stanza child) {
  xmpp_stanza_add_child_ex(pParent, child.release(), 0);
}

namespace {

bool isHttpsUrl(const std::string& sUrl) {
  if (!sUrl.starts_with("https://") || sUrl.size() <= 8) return false;
  for (const char c : sUrl) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as if they were control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The headers a slot may ask the PUT to carry; anything else, or a value that could start a
// header of its own, is left out.
bool isAllowedHeader(const std::string& sName, const std::string& sValue) {
  static constexpr const char* kAllowed[] = {"Authorization", "Cookie", "Expires"};
  if (sValue.find_first_of("\r\n") != std::string::npos) return false;
  for (const char* pAllowed : kAllowed) {
    if (equalsIgnoringAsciiCase(sName, pAllowed)) return true;
  }
  return false;
}

}  // namespace

Stanza chatMessage(xmpp_ctx_t* pCtx, const std::string& sTo, const std::string& sBody,
                   const std::optional<std::string>& offerUrl) {
  Stanza message(xmpp_message_new(pCtx, "chat", sTo.c_str(), nullptr));
  xmpp_message_set_body(message.get(), sBody.c_str());
  if (offerUrl) {
    Stanza oob = element(pCtx, "x", ns::kOob);
    adopt(oob.get(), textElement(pCtx, "url", *offerUrl));
    adopt(message.get(), std::move(oob));
  }
  return message;
}

Stanza iqQuery(xmpp_ctx_t* pCtx, const char* pType, const std::string& sId, const std::string& sTo,
               const char* pName, const char* pNamespace) {
  Stanza iq(xmpp_iq_new(pCtx, pType, sId.c_str()));
  // With no address the "to" attribute is left out, which in XMPP directs the iq to the user's own
  // account.
  if (!sTo.empty()) xmpp_stanza_set_to(iq.get(), sTo.c_str());
  adopt(iq.get(), element(pCtx, pName, pNamespace));
  return iq;
}

Stanza slotRequest(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sService,
                   const std::string& sFileName, std::uint64_t nSize) {
  Stanza iq(xmpp_iq_new(pCtx, "get", sId.c_str()));
  xmpp_stanza_set_to(iq.get(), sService.c_str());
  Stanza request = element(pCtx, "request", ns::kUpload);
  xmpp_stanza_set_attribute(request.get(), "filename", sFileName.c_str());
  xmpp_stanza_set_attribute(request.get(), "size", std::to_string(nSize).c_str());
  xmpp_stanza_set_attribute(request.get(), "content-type", "application/octet-stream");
  adopt(iq.get(), std::move(request));
  return iq;
}

Stanza unsupportedIqReply(xmpp_stanza_t* pIq) {
  // Built from the iq itself, so the reply carries its id and the asker can match the two.
  return Stanza(xmpp_stanza_reply_error(pIq, "cancel", "service-unavailable", nullptr));
}

std::string stanzaText(xmpp_stanza_t* pStanza) {
  char* pBuffer = nullptr;
  std::size_t nLength = 0;
  if (xmpp_stanza_to_text(pStanza, &pBuffer, &nLength) != XMPP_EOK) return {};
  std::string sText(pBuffer, nLength);
  // The buffer came from the context's allocator and must go back through it, once its text has
  // been copied.
  xmpp_free(xmpp_stanza_get_context(pStanza), pBuffer);
  return sText;
}

IncomingMessage readMessage(xmpp_stanza_t* pMessage) {
  IncomingMessage message;
  message.sFrom = attribute(pMessage, "from");
  message.sType = attribute(pMessage, "type");
  // XMPP treats a message without a type as "normal"; filling it in here spares routeMessage a
  // separate case.
  if (message.sType.empty()) message.sType = "normal";
  message.body = textOf(xmpp_stanza_get_child_by_name(pMessage, "body"));
  if (xmpp_stanza_t* pOob = xmpp_stanza_get_child_by_name_and_ns(pMessage, "x", ns::kOob)) {
    message.oobUrl = textOf(xmpp_stanza_get_child_by_name(pOob, "url"));
  }
  // One of the three marks is enough; a forwarded element standing directly in the message counts
  // as a copy too.
  message.bCarbon = xmpp_stanza_get_child_by_name_and_ns(pMessage, "received", ns::kCarbons) ||
                    xmpp_stanza_get_child_by_name_and_ns(pMessage, "sent", ns::kCarbons) ||
                    xmpp_stanza_get_child_by_name_and_ns(pMessage, "forwarded", ns::kForward);
  // Servers may mark late delivery in the current or the older namespace; both give the same flag.
  message.bDelayed = xmpp_stanza_get_child_by_name_and_ns(pMessage, "delay", ns::kDelay) ||
                     xmpp_stanza_get_child_by_name_and_ns(pMessage, "x", ns::kLegacyDelay);
  return message;
}

std::vector<RosterItem> readRosterItems(xmpp_stanza_t* pIq) {
  std::vector<RosterItem> items;
  xmpp_stanza_t* pQuery = xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ns::kRoster);
  // An iq without a roster query gives the same empty list as an empty roster; the caller cannot
  // tell them apart from the result.
  if (!pQuery) return items;
  for (xmpp_stanza_t* pItem = xmpp_stanza_get_children(pQuery); pItem;
       pItem = xmpp_stanza_get_next(pItem)) {
    if (!isNamed(pItem, "item")) continue;
    RosterItem item{attribute(pItem, "jid"), attribute(pItem, "subscription"),
                    attribute(pItem, "name")};
    // Roster::mayAsk then finds neither "both" nor "from", so a contact without a stated
    // subscription may not ask.
    if (item.sSubscription.empty()) item.sSubscription = "none";
    if (!item.sJid.empty()) items.push_back(std::move(item));
  }
  return items;
}

std::vector<std::string> readDiscoItems(xmpp_stanza_t* pIq) {
  std::vector<std::string> items;
  xmpp_stanza_t* pQuery = xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ns::kDiscoItems);
  if (!pQuery) return items;
  for (xmpp_stanza_t* pItem = xmpp_stanza_get_children(pQuery); pItem;
       pItem = xmpp_stanza_get_next(pItem)) {
    if (isNamed(pItem, "item") && !attribute(pItem, "jid").empty()) {
      items.push_back(attribute(pItem, "jid"));
    }
  }
  return items;
}

std::optional<UploadService> readUploadService(xmpp_stanza_t* pIq) {
  xmpp_stanza_t* pQuery = xmpp_stanza_get_child_by_name_and_ns(pIq, "query", ns::kDiscoInfo);
  if (!pQuery) return std::nullopt;
  // The feature and the form can come in either order, so both are gathered first and judged after
  // the loop.
  bool bUpload = false;
  std::optional<std::uint64_t> maxFileSize;
  for (xmpp_stanza_t* pChild = xmpp_stanza_get_children(pQuery); pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    if (isNamed(pChild, "feature") && attribute(pChild, "var") == ns::kUpload) bUpload = true;
    if (!isNamed(pChild, "x") || attribute(pChild, "type") != "result") continue;
    // A data form whose FORM_TYPE is the upload namespace names the largest file accepted.
    bool bUploadForm = false;
    // Held back until the whole form is read, because the limit may stand before the FORM_TYPE
    // that shows whose form it is. A value such as "10 MB" is not wholly a number and leaves no
    // limit.
    std::optional<std::uint64_t> formLimit;
    for (xmpp_stanza_t* pField = xmpp_stanza_get_children(pChild); pField;
         pField = xmpp_stanza_get_next(pField)) {
      if (!isNamed(pField, "field")) continue;
      const auto value = textOf(xmpp_stanza_get_child_by_name(pField, "value"));
      if (!value) continue;
      if (attribute(pField, "var") == "FORM_TYPE" && *value == ns::kUpload) bUploadForm = true;
      if (attribute(pField, "var") == "max-file-size") formLimit = numberIn<std::uint64_t>(*value);
    }
    if (bUploadForm) maxFileSize = formLimit;
  }
  if (!bUpload) return std::nullopt;
  // The query does not name the service; its address is the sender of the result.
  return UploadService{attribute(pIq, "from"), maxFileSize};
}

std::optional<UploadSlot> readUploadSlot(xmpp_stanza_t* pIq) {
  xmpp_stanza_t* pSlot = xmpp_stanza_get_child_by_name_and_ns(pIq, "slot", ns::kUpload);
  xmpp_stanza_t* pPut = pSlot ? xmpp_stanza_get_child_by_name(pSlot, "put") : nullptr;
  xmpp_stanza_t* pGet = pSlot ? xmpp_stanza_get_child_by_name(pSlot, "get") : nullptr;
  if (!pPut || !pGet) return std::nullopt;
  UploadSlot slot{attribute(pPut, "url"), attribute(pGet, "url"), {}};
  // Both addresses must pass before headers are read: a slot with only one usable URL is refused
  // whole.
  if (!isHttpsUrl(slot.sPutUrl) || !isHttpsUrl(slot.sGetUrl)) return std::nullopt;
  for (xmpp_stanza_t* pHeader = xmpp_stanza_get_children(pPut); pHeader;
       pHeader = xmpp_stanza_get_next(pHeader)) {
    if (!isNamed(pHeader, "header")) continue;
    const std::string sName = attribute(pHeader, "name");
    const std::string sValue = textOf(pHeader).value_or("");
    // A header that is not allowed is dropped alone; the slot stays usable without it.
    if (isAllowedHeader(sName, sValue)) slot.headers.emplace_back(sName, sValue);
  }
  return slot;
}

std::string errorText(xmpp_stanza_t* pStanza) {
  xmpp_stanza_t* pError = xmpp_stanza_get_child_by_name(pStanza, "error");
  if (!pError) return "no answer";
  std::string sCondition = "error";
  std::string sText;
  for (xmpp_stanza_t* pChild = xmpp_stanza_get_children(pError); pChild;
       pChild = xmpp_stanza_get_next(pChild)) {
    if (!xmpp_stanza_is_tag(pChild)) continue;
    const char* pNs = xmpp_stanza_get_ns(pChild);
    // Children in other namespaces, such as application-specific conditions, do not replace the
    // standard one.
    if (!pNs || std::strcmp(pNs, ns::kStanzaErrors) != 0) continue;
    if (isNamed(pChild, "text")) {
      sText = textOf(pChild).value_or("");
    } else {
      sCondition = xmpp_stanza_get_name(pChild);
    }
  }
  // With the text "No such file" this gives "item-not-found (No such file)"; without text, the
  // condition alone, or "error" if none was named.
  return sText.empty() ? sCondition : sCondition + " (" + sText + ")";
}

}  // namespace velmora::xmpp
