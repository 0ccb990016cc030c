/*
 * Keeps a list of expiry times per bare address, one entry per expected file; take first drops the
 * entries that have run out, then uses up the earliest added of the rest.
 */
#include "hosts/xmpp/OpenRequests.h"

#include <algorithm>

namespace velmora::xmpp {

void OpenRequests::expect(const std::string& sBareJid, Clock::time_point now) {
  m_expiries[sBareJid].push_back(now + m_lifetime);
}

bool OpenRequests::take(const std::string& sBareJid, Clock::time_point now) {
  const auto found = m_expiries.find(sBareJid);
  if (found == m_expiries.end()) return false;
  auto& expiries = found->second;
  // An entry that expires exactly at now still counts.
  std::erase_if(expiries, [&](Clock::time_point expiry) { return expiry < now; });
  if (expiries.empty()) {
    m_expiries.erase(found);
    return false;
  }
  expiries.erase(expiries.begin());
  return true;
}

}  // namespace velmora::xmpp
