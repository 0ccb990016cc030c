// What velmora-xmpp does with an arriving message, and how an answer becomes message bodies.
// Only one-to-one chat messages are conversations. A body that is a notify message (TAB and a
// five-character code) or a plain "!" command is a request, served only for a contact of the
// user's roster with an approved subscription (or for anyone when the user says so); copies of
// the user's own messages, messages from the user's other clients and messages a server kept
// while the user was offline are shown but never served.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/xmpp/Stanzas.h"

namespace velmora::xmpp {

/// The user's contact list, as the server sent it and pushed changes to it.
class Roster {
 public:
  void replace(const std::vector<RosterItem>& items);
  void update(const std::vector<RosterItem>& items);
  /// True for a bare address whose presence subscription the user approved ("from", "both").
  bool mayAsk(const std::string& sBareJid) const;
  const std::map<std::string, RosterItem>& items() const { return m_items; }

 private:
  std::map<std::string, RosterItem> m_items;  // by bare address
};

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

/// A body that is a notify message: TAB and a five-character code.
bool isNotifyBody(const std::string& sBody);

/// The chat lines of an answer as one message body (XMPP keeps line ends), or empty when no
/// line has text.
std::optional<std::string> answerBody(const std::vector<std::string>& lines);

/// The URL a message offers as a file: its out-of-band URL, else a body that is one https URL.
std::optional<std::string> offeredUrl(const IncomingMessage& message);

}  // namespace velmora::xmpp
