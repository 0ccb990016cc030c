#include "hosts/common/console/ContactQueues.h"

namespace velmora::hosts {

ContactQueues::Lane& ContactQueues::laneFor(const std::string& sContact) {
  const auto [found, bNew] = m_lanes.try_emplace(sContact);
  if (bNew) m_turns.push_back(sContact);
  return found->second;
}

ContactQueues::Admission ContactQueues::push(const std::string& sContact, std::string sLine,
                                             const std::string& sRefusal) {
  const auto found = m_lanes.find(sContact);
  if (found == m_lanes.end()) {
    if (waitingContacts() >= m_limits.nContacts) return Admission::Dropped;
  } else if (found->second.bHeld) {
    return Admission::Dropped;
  } else if (found->second.lines.size() >= m_limits.nLinesPerContact) {
    // The refusal takes the place of the line; the queue may hold it beyond the bound.
    found->second.lines.push_back(sRefusal);
    found->second.bHeld = true;
    return Admission::Refused;
  }
  laneFor(sContact).lines.push_back(std::move(sLine));
  return Admission::Queued;
}

void ContactQueues::pushOwn(std::string sLine, const std::string& sContact) {
  laneFor(sContact).lines.push_back(std::move(sLine));
}

std::optional<std::string> ContactQueues::pop() {
  if (m_turns.empty()) return std::nullopt;
  const std::string sContact = std::move(m_turns.front());
  m_turns.pop_front();
  Lane& lane = m_lanes.at(sContact);
  std::string sLine = std::move(lane.lines.front());
  lane.lines.pop_front();
  // A drained lane is forgotten, and with it any hold: the contact may be answered again.
  if (lane.lines.empty()) {
    m_lanes.erase(sContact);
  } else {
    m_turns.push_back(sContact);
  }
  return sLine;
}

}  // namespace velmora::hosts
