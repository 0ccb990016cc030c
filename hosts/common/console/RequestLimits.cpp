/*
 * Decides for each contact whether a request is served, from a store of tokens that refills with
 * time and a count of requests still waiting. Both admit calls go through decide, which refills
 * first and then charges one token for a request it takes. Each Take from admit must be matched by
 * one finished call, or the contact's waiting count stays up and its entry is not forgotten.
 */
#include "hosts/common/console/RequestLimits.h"

#include <algorithm>

namespace velmora::hosts {

void RequestLimits::refill(Contact& contact, Clock::time_point now) const {
  // A burst of 0 counts as 1, since a store that never reaches one token could pay for nothing.
  const double nBurst = static_cast<double>(std::max<std::size_t>(m_rate.nBurst, 1));
  if (m_rate.interval.count() <= 0) {
    contact.nTokens = nBurst;
  } else {
    const std::chrono::duration<double, std::milli> elapsed = now - contact.refilled;
    // Fractions are kept: with an interval of 1000 ms, 2500 ms raise 3 tokens to 5.5, and nBurst
    // is the ceiling. An interval of 0 or less never gets to this division.
    contact.nTokens = std::min(nBurst, contact.nTokens + elapsed / m_rate.interval);
  }
  contact.refilled = now;
}

void RequestLimits::forgetIdle(Clock::time_point now) {
  const double nBurst = static_cast<double>(std::max<std::size_t>(m_rate.nBurst, 1));
  for (auto entry = m_contacts.begin(); entry != m_contacts.end();) {
    refill(entry->second, now);
    const bool bIdle = entry->second.nWaiting == 0 && entry->second.nTokens >= nBurst;
    entry = bIdle ? m_contacts.erase(entry) : std::next(entry);
  }
}

RequestLimits::Verdict RequestLimits::decide(const std::string& sContact, Clock::time_point now,
                                             bool bQueued) {
  auto found = m_contacts.find(sContact);
  if (found == m_contacts.end()) {
    if (m_contacts.size() >= m_rate.nContacts) forgetIdle(now);
    // With no entry there is nowhere to note that the contact was told, so it is dropped silently.
    if (m_contacts.size() >= m_rate.nContacts) return Verdict::DropSilent;
    Contact fresh;
    fresh.nTokens = static_cast<double>(std::max<std::size_t>(m_rate.nBurst, 1));
    fresh.refilled = now;
    found = m_contacts.emplace(sContact, fresh).first;
  }
  Contact& contact = found->second;
  refill(contact, now);
  if (contact.nWaiting == 0 && contact.nTokens >= static_cast<double>(m_rate.nBurst)) {
    contact.bTold = false;  // slowed down: a new flood is told again
  }
  const bool bTooFast = contact.nTokens < 1.0;
  const bool bTooMany = bQueued && contact.nWaiting >= m_rate.nWaitingPerContact;
  if (bTooFast || bTooMany) {
    if (contact.bTold) return Verdict::DropSilent;
    contact.bTold = true;
    return Verdict::TurnAway;
  }
  // Only a request that is taken costs a token; refused ones do not delay the recovery.
  contact.nTokens -= 1.0;
  if (bQueued) ++contact.nWaiting;
  return Verdict::Take;
}

RequestLimits::Verdict RequestLimits::admit(const std::string& sContact, Clock::time_point now) {
  return decide(sContact, now, true);
}

RequestLimits::Verdict RequestLimits::admitUnqueued(const std::string& sContact,
                                                    Clock::time_point now) {
  return decide(sContact, now, false);
}

void RequestLimits::finished(const std::string& sContact) {
  const auto found = m_contacts.find(sContact);
  if (found != m_contacts.end() && found->second.nWaiting > 0) --found->second.nWaiting;
}

}  // namespace velmora::hosts
