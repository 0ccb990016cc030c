// The files a host waits for: a request that may be answered with a file (a listing or a file
// asked for) opens a window of ten minutes in which the contact asked may offer one file. An
// offer from anybody else, or beyond the requests made, is not taken. Contacts are named by
// the host's own key for them (a folded nick, a bare address).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace velmora::hosts {

class OpenRequests {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OpenRequests(Clock::duration lifetime = std::chrono::minutes(10))
      : m_lifetime(lifetime) {}

  /// A request that may be answered with a file went to the contact.
  void expect(const std::string& sContact, Clock::time_point now = Clock::now());
  /// True, and one request fewer, when the contact has a request open.
  bool take(const std::string& sContact, Clock::time_point now = Clock::now());
  /// The contact is known by another key from now on (a nick changed); its requests follow.
  void rename(const std::string& sOld, const std::string& sNew);

 private:
  Clock::duration m_lifetime;
  std::map<std::string, std::vector<Clock::time_point>> m_expiries;
};

}  // namespace velmora::hosts
