// What velmora-xmpp does with an arriving message, decoded and told apart once.
// Only one-to-one chat messages are conversations. A body that is a notify message (TAB and a
// five-character code) or a plain "!" command is a request, served only for a contact of the
// user's roster with an approved subscription (or for anyone when the user says so); copies of
// the user's own messages, messages from the user's other clients and messages a server kept
// while the user was offline are shown but never served.
#pragma once

#include <string>

#include "hosts/xmpp/Roster.h"
#include "hosts/xmpp/Stanzas.h"
#include "platform/Text.h"

namespace velmora::xmpp {

enum class Route {
  Ignore,        // no conversation text: a carbon, a message without a body, not a chat
  Show,          // shown on the console only
  Chat,          // a contact's chat text
  Request,       // a notify message for the plug-in
  PlainCommand,  // a "!" command for the plug-in
  Refuse,        // a request from someone who may not ask: answered with kRefusal
};

struct RoutedMessage {
  Route route = Route::Ignore;
  std::string sSender;  // the sender's bare address: the identity the plug-in sees
  Text sBody;           // for Request and PlainCommand: the body, decoded once
  std::string sWhy;     // for Show: why the message is not taken as a request
};

struct RoutingPolicy {
  std::string sOwnBareJid;
  bool bAnyone = false;  // serve requests of anybody, in the roster or not
};

RoutedMessage routeMessage(const IncomingMessage& message, const Roster& roster,
                           const RoutingPolicy& policy);

/// The one line a sender who may not ask is given.
inline constexpr const char* kRefusal =
    "Sorry, only the contacts in this user's contact list may use this server.";

}  // namespace velmora::xmpp
