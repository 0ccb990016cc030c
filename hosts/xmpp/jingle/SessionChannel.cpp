/*
 * Passes events between threads through a mutex-guarded queue, where push never waits for room and
 * pop sleeps until an event, an overflow or the end of its wait.
 */
#include "hosts/xmpp/jingle/SessionChannel.h"

namespace velmora::xmpp::jingle {

bool SessionChannel::push(SessionEvent event) {
  const std::lock_guard lock(m_mutex);
  if (m_events.size() >= kMaxWaiting) {
    m_bOverflowed = true;
    m_changed.notify_all();
    return false;
  }
  m_events.push_back(std::move(event));
  m_changed.notify_all();
  return true;
}

std::optional<SessionEvent> SessionChannel::pop(std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  if (!m_changed.wait_for(lock, wait, [&] { return !m_events.empty() || m_bOverflowed; })) {
    return std::nullopt;
  }
  // Only an overflow gets here with an empty queue; events queued before it are still handed out
  // first.
  if (m_events.empty()) return std::nullopt;
  SessionEvent event = std::move(m_events.front());
  m_events.pop_front();
  return event;
}

}  // namespace velmora::xmpp::jingle
