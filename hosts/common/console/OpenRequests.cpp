/*
 * Holds a list of expiry times for a contact: expect adds one, take clears the stale ones and uses
 * one up, and rename moves the list to another key.
 */
#include "hosts/common/console/OpenRequests.h"

#include <algorithm>

namespace velmora::hosts {

void OpenRequests::expect(const std::string& sContact, Clock::time_point now) {
  m_expiries[sContact].push_back(now + m_lifetime);
}

bool OpenRequests::take(const std::string& sContact, Clock::time_point now) {
  const auto found = m_expiries.find(sContact);
  if (found == m_expiries.end()) return false;
  auto& expiries = found->second;
  // A request whose expiry equals now still counts.
  std::erase_if(expiries, [&](Clock::time_point expiry) { return expiry < now; });
  if (expiries.empty()) {
    m_expiries.erase(found);
    return false;
  }
  expiries.erase(expiries.begin());
  return true;
}

void OpenRequests::rename(const std::string& sOld, const std::string& sNew) {
  const auto found = m_expiries.find(sOld);
  if (found == m_expiries.end() || sOld == sNew) return;
  std::vector<Clock::time_point> expiries = std::move(found->second);
  m_expiries.erase(found);
  auto& target = m_expiries[sNew];
  // Requests already open under the new key stay, so two moved onto one make three.
  target.insert(target.end(), expiries.begin(), expiries.end());
}

}  // namespace velmora::hosts
