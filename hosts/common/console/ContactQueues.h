// The lines waiting to go to contacts, one bounded queue per contact, taken in turn (round
// robin), so that one contact's backlog never holds back another's first answer by more than a
// line per waiting contact. A contact whose queue is full is given one refusal line and no more
// lines until its queue has drained; the number of contacts with lines waiting is bounded too,
// so memory stays bounded whatever a flood sends. The host's own lines (registration, what the
// local user types, a file offer) are never refused: to a contact they wait in that contact's
// queue, in order with its answers; the others in a lane of their own.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace velmora::hosts {

struct QueueLimits {
  std::size_t nLinesPerContact = 24;
  std::size_t nContacts = 64;
};

class ContactQueues {
 public:
  enum class Admission {
    Queued,   // the line waits its turn
    Refused,  // the contact's queue was full: its refusal line was queued instead, once
    Dropped,  // the contact is held until its queue drains, or too many contacts wait
  };

  explicit ContactQueues(QueueLimits limits = {}) : m_limits(limits) {}

  /// Queues a line for a contact (a key that is the same for one contact, never empty).
  /// sRefusal is what the contact is sent instead when its queue is full.
  Admission push(const std::string& sContact, std::string sLine, const std::string& sRefusal);
  /// Queues one of the host's own lines, to a contact (in order with its answers) or to nobody
  /// in particular (sContact empty).
  void pushOwn(std::string sLine, const std::string& sContact = {});
  /// The next line in turn; nothing when none waits.
  std::optional<std::string> pop();
  bool empty() const { return m_turns.empty(); }
  /// How many contacts have lines waiting (the host's own lane not counted).
  std::size_t waitingContacts() const { return m_lanes.size() - (m_lanes.contains({}) ? 1 : 0); }

 private:
  struct Lane {
    std::deque<std::string> lines;
    bool bHeld = false;  // refused: takes no more lines until it drains
  };

  Lane& laneFor(const std::string& sContact);

  QueueLimits m_limits;
  std::map<std::string, Lane> m_lanes;  // only lanes with lines waiting
  std::list<std::string> m_turns;       // the lanes in the order they take their turns
};

}  // namespace velmora::hosts
