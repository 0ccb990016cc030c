// The files this host waits for: a request that may be answered with a file (a listing or a
// file asked for) opens a window of ten minutes in which the contact asked may offer one file.
// An offer from anybody else, or beyond the requests made, is not taken.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace velmora::xmpp {

class OpenRequests {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OpenRequests(Clock::duration lifetime = std::chrono::minutes(10))
      : m_lifetime(lifetime) {}

  /// A request that may be answered with a file went to the bare address.
  void expect(const std::string& sBareJid, Clock::time_point now = Clock::now());
  /// True, and one request fewer, when the bare address has a request open.
  bool take(const std::string& sBareJid, Clock::time_point now = Clock::now());

 private:
  Clock::duration m_lifetime;
  std::map<std::string, std::vector<Clock::time_point>> m_expiries;
};

}  // namespace velmora::xmpp
