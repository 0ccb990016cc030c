#include "hosts/xmpp/Routing.h"

#include "hosts/common/PlainCommands.h"
#include "hosts/xmpp/Jid.h"
#include "session/NotifyMessage.h"

namespace velmora::xmpp {

void Roster::replace(const std::vector<RosterItem>& items) {
  m_items.clear();
  update(items);
}

void Roster::update(const std::vector<RosterItem>& items) {
  for (const RosterItem& item : items) {
    const std::string sBare = bareOf(item.sJid);
    if (item.sSubscription == "remove") {
      m_items.erase(sBare);
    } else {
      m_items[sBare] = item;
    }
  }
}

bool Roster::mayAsk(const std::string& sBareJid) const {
  const auto found = m_items.find(sBareJid);
  return found != m_items.end() &&
         (found->second.sSubscription == "both" || found->second.sSubscription == "from");
}

bool isNotifyBody(const std::string& sBody) {
  return session::splitNotifyMessage(fromUtf8(sBody)).has_value();
}

RoutedMessage routeMessage(const IncomingMessage& message, const Roster& roster,
                           const RoutingPolicy& policy) {
  RoutedMessage routed;
  routed.sSender = bareOf(message.sFrom);
  if (message.bCarbon || !message.body || message.body->empty()) return routed;
  if (message.sType == "error") {
    routed.route = Route::Show;
    routed.sWhy = "an error";
    return routed;
  }
  if (message.sType != "chat") {
    if (message.sType == "normal") {
      routed.route = Route::Show;
      routed.sWhy = "not a chat message";
    }
    return routed;  // groupchat and headline messages are no conversation of this host
  }
  const bool bRequest =
      isNotifyBody(*message.body) || hosts::isPlainCommand(fromUtf8(*message.body));
  if (routed.sSender == policy.sOwnBareJid) {
    routed.route = bRequest ? Route::Show : Route::Chat;
    routed.sWhy = "from another of your own clients";
  } else if (message.bDelayed) {
    routed.route = bRequest ? Route::Show : Route::Chat;
    routed.sWhy = "kept by a server while you were away";
  } else if (!bRequest) {
    routed.route = Route::Chat;
  } else if (!policy.bAnyone && !roster.mayAsk(routed.sSender)) {
    routed.route = Route::Refuse;
  } else {
    routed.route = isNotifyBody(*message.body) ? Route::Request : Route::PlainCommand;
  }
  if (routed.route == Route::Chat) routed.sWhy.clear();
  return routed;
}

std::optional<std::string> answerBody(const std::vector<std::string>& lines) {
  std::string sBody;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) sBody += '\n';
    sBody += lines[i];
  }
  // Empty lines at the end (before a "#/dropfile " line that was taken out) are dropped.
  while (!sBody.empty() && sBody.back() == '\n') sBody.pop_back();
  if (sBody.find_first_not_of('\n') == std::string::npos) return std::nullopt;
  return sBody;
}

std::optional<std::string> offeredUrl(const IncomingMessage& message) {
  if (message.oobUrl && !message.oobUrl->empty()) return message.oobUrl;
  if (!message.body) return std::nullopt;
  const std::string& sBody = *message.body;
  if (!sBody.starts_with("https://")) return std::nullopt;
  for (const char c : sBody) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  return sBody;
}

}  // namespace velmora::xmpp
