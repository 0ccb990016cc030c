// How much one contact may ask: a burst and then a rate, a bound on requests waiting for the
// plug-in, one refusal a run, and a bounded number of contacts remembered.
#include "hosts/common/console/RequestLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::hosts {
namespace {

using Verdict = RequestLimits::Verdict;
using std::chrono::milliseconds;

// A step: at a time, a contact asks ("a"), asks for an answer of the host's own ("a!"), or
// has a request answered ("a done").
struct Step {
  int nAtMs;
  std::string sWhat;
  Verdict expected = Verdict::Take;
};

TEST(RequestLimits, ABurstThenARateAndAtMostSoManyWaiting) {
  struct Case {
    std::string sName;
    RequestRate rate;
    std::vector<Step> steps;
  };
  const RequestRate kTwoPerSecond{2, milliseconds(500), 10, 8};
  const Case kCases[] = {
      {"beyond the burst a request is dropped and the contact told once",
       kTwoPerSecond,
       {{0, "a"},
        {0, "a"},
        {0, "a", Verdict::TurnAway},
        {10, "a", Verdict::DropSilent},
        {20, "a", Verdict::DropSilent}}},
      {"the rate refills the burst; the contact is told again only once it slowed down",
       kTwoPerSecond,
       {{0, "a!"},
        {0, "a!"},
        {0, "a!", Verdict::TurnAway},
        {500, "a!"},  // one more within the rate
        {500, "a!", Verdict::DropSilent},
        {2000, "a!"},  // quiet long enough for the whole burst
        {2000, "a!"},
        {2000, "a!", Verdict::TurnAway}}},
      {"one contact's flood leaves another's requests alone",
       kTwoPerSecond,
       {{0, "a"}, {0, "a"}, {0, "a", Verdict::TurnAway}, {0, "b"}, {0, "b"}}},
      {"no more requests wait for the plug-in than allowed",
       {10, milliseconds(1), 2, 8},
       {{0, "a"},
        {0, "a"},
        {0, "a", Verdict::TurnAway},
        {0, "a done"},
        {0, "a"},
        {0, "a", Verdict::DropSilent},  // told already: one of theirs still waits
        {0, "a done"},
        {0, "a done"},
        {5, "a"},  // nothing waits, the burst is whole again
        {5, "a"},
        {5, "a", Verdict::TurnAway}}},
      {"the host's own answers count against the rate but never wait",
       {3, milliseconds(1000), 1, 8},
       {{0, "a"}, {0, "a!"}, {0, "a!"}, {0, "a!", Verdict::TurnAway}}},
      {"while as many contacts as allowed are busy, a new one is turned away silently",
       {1, milliseconds(1000), 4, 2},
       {{0, "a"},
        {0, "b"},
        {0, "c", Verdict::DropSilent},
        {0, "a done"},
        // a is idle but its burst is not whole again yet: still remembered
        {10, "c", Verdict::DropSilent},
        {1000, "c"}}},
  };
  for (const Case& c : kCases) {
    RequestLimits limits(c.rate);
    const RequestLimits::Clock::time_point start{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const auto now = start + milliseconds(step.nAtMs);
      const std::string sAt = c.sName + ", step " + std::to_string(i + 1) + " " + step.sWhat;
      if (step.sWhat.ends_with(" done")) {
        limits.finished(step.sWhat.substr(0, step.sWhat.find(' ')));
      } else if (step.sWhat.ends_with("!")) {
        EXPECT_EQ(limits.admitUnqueued(step.sWhat.substr(0, step.sWhat.size() - 1), now),
                  step.expected)
            << sAt;
      } else {
        EXPECT_EQ(limits.admit(step.sWhat, now), step.expected) << sAt;
      }
    }
  }
}

TEST(RequestLimits, ContactsRememberedStayBoundedThroughAFloodOfNames) {
  RequestLimits limits({8, milliseconds(100), 4, 64});
  RequestLimits::Clock::time_point now{};
  for (int i = 0; i < 10000; ++i) {
    now += milliseconds(1);
    const std::string sContact = "nick" + std::to_string(i);
    if (limits.admit(sContact, now) == Verdict::Take) limits.finished(sContact);
  }
  EXPECT_LE(limits.rememberedContacts(), 64u);
}

}  // namespace
}  // namespace velmora::hosts
