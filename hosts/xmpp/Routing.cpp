/*
 * Sorts one arriving message into a route by a chain of tests in which the first match wins: the
 * kind of message, then what its body is, then where it came from. It only decides; acting on the
 * route is left to the caller.
 */
#include "hosts/xmpp/Routing.h"

#include "hosts/common/PlainCommands.h"
#include "hosts/xmpp/Jid.h"
#include "session/NotifyMessage.h"

namespace velmora::xmpp {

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
  // The body is decoded and told apart once: a notify message, a plain command, or chat.
  Text sBody = fromUtf8(*message.body);
  const bool bNotify = session::splitNotifyMessage(sBody).has_value();
  const bool bRequest = bNotify || hosts::isPlainCommand(sBody);
  if (routed.sSender == policy.sOwnBareJid) {
    routed.route = bRequest ? Route::Show : Route::Chat;
    routed.sWhy = "from another of your own clients";
  } else if (message.bDelayed) {
    // Tested before the roster, so a late request is shown even when its sender may ask.
    routed.route = bRequest ? Route::Show : Route::Chat;
    routed.sWhy = "kept by a server while you were away";
  } else if (!bRequest) {
    routed.route = Route::Chat;
  } else if (!policy.bAnyone && !roster.mayAsk(routed.sSender)) {
    routed.route = Route::Refuse;
  } else {
    routed.route = bNotify ? Route::Request : Route::PlainCommand;
    // Moved only for requests: Chat, Show and Refuse leave sBody empty.
    routed.sBody = std::move(sBody);
  }
  // The two branches above give a reason before telling chat from request; chat needs none.
  if (routed.route == Route::Chat) routed.sWhy.clear();
  return routed;
}

}  // namespace velmora::xmpp
