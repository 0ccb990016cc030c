// What the link's thread hands to the thread that runs one Jingle session: the session's
// Jingle iqs, its in-band packets and the answers to the iqs it sent, in order, on a queue
// with a bound (a peer that floods it has its session cut instead of filling memory).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "hosts/xmpp/jingle/JingleStanzas.h"

namespace velmora::xmpp::jingle {

struct SessionEvent {
  enum class Kind { Jingle, Ibb, IqAnswer } kind = Kind::Jingle;
  JingleAction jingle;
  IbbPacket ibb;
  std::string sIqId;
  bool bIqOk = false;
  std::string sIqError;
};

class SessionChannel {
 public:
  static constexpr std::size_t kMaxWaiting = 256;

  /// Queues the event; false (and the channel marked overflowed) when the bound is reached.
  bool push(SessionEvent event);
  /// The next event within the wait, or nothing.
  std::optional<SessionEvent> pop(std::chrono::milliseconds wait);
  bool overflowed() const { return m_bOverflowed; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<SessionEvent> m_events;
  std::atomic<bool> m_bOverflowed{false};
};

}  // namespace velmora::xmpp::jingle
