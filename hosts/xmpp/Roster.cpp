/*
 * Keeps contacts keyed by bare address: a full list empties the map, then takes the same path as a
 * later push.
 */
#include "hosts/xmpp/Roster.h"

#include "hosts/xmpp/Jid.h"

namespace velmora::xmpp {

void Roster::replace(const std::vector<RosterItem>& items) {
  m_items.clear();
  update(items);
}

void Roster::update(const std::vector<RosterItem>& items) {
  for (const RosterItem& item : items) {
    const std::string sBare = bareOf(item.sJid);
    // An erase of an unknown address does nothing; other subscriptions overwrite the whole entry.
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

}  // namespace velmora::xmpp
