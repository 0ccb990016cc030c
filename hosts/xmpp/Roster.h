// The user's contact list, as the server sent it and pushed changes to it: who may use the
// user's server (a contact whose presence subscription the user approved).
#pragma once

#include <map>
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

}  // namespace velmora::xmpp
