// How much one contact may ask of a serving host: requests beyond a rate (a burst, then one
// per interval) are dropped, and so is a request while the contact already has as many waiting
// for the plug-in as it may. A contact that is turned away hears it in one line, once, until
// they have slowed down: nothing of theirs waits and their burst is whole again. The contacts
// remembered are bounded: a contact whose burst is whole again and who has nothing waiting is
// forgotten, and while as many contacts as allowed are busy a new one is turned away.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace velmora::hosts {

struct RequestRate {
  std::size_t nBurst = 10;
  std::chrono::milliseconds interval{1000};
  std::size_t nWaitingPerContact = 4;  // requests queued for the plug-in at once
  std::size_t nContacts = 64;
};

class RequestLimits {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict {
    Take,        // serve it
    TurnAway,    // drop it and tell the contact so (the first time until they slow down)
    DropSilent,  // drop it; the contact was told already
  };

  explicit RequestLimits(RequestRate rate = {}) : m_rate(rate) {}

  /// A request from sContact at now; Take also counts it as waiting until finished().
  Verdict admit(const std::string& sContact, Clock::time_point now);
  /// A request that admit() took has been answered (or dropped).
  void finished(const std::string& sContact);
  /// As admit(), for what the host answers itself (CTCP): it counts against the rate but
  /// waits for nobody, so it is never counted as waiting.
  Verdict admitUnqueued(const std::string& sContact, Clock::time_point now);
  std::size_t rememberedContacts() const { return m_contacts.size(); }

 private:
  struct Contact {
    double nTokens = 0;
    Clock::time_point refilled;
    std::size_t nWaiting = 0;
    bool bTold = false;
  };

  Verdict decide(const std::string& sContact, Clock::time_point now, bool bQueued);
  void refill(Contact& contact, Clock::time_point now) const;
  void forgetIdle(Clock::time_point now);

  RequestRate m_rate;
  std::map<std::string, Contact> m_contacts;
};

}  // namespace velmora::hosts
