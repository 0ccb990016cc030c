// The contacts' queues of outgoing lines: taken in turn, bounded per contact and in the number
// of contacts, a full queue refused once and held until it drains.
#include "hosts/common/console/ContactQueues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::hosts {
namespace {

using Admission = ContactQueues::Admission;

// A step: a contact's line pushed ("a:1"), a line of the host's own to nobody ("own:x") or to
// a contact ("own>a:x"), or a pop ("-").
struct Step {
  std::string sWhat;
  std::string sExpected;  // the admission ("queued", "refused", "dropped") or the popped line
};

std::string admissionName(Admission admission) {
  switch (admission) {
    case Admission::Queued:
      return "queued";
    case Admission::Refused:
      return "refused";
    case Admission::Dropped:
      return "dropped";
  }
  return "?";
}

void play(ContactQueues& queues, const std::vector<Step>& steps, const std::string& sCase) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const std::string sAt = sCase + ", step " + std::to_string(i + 1) + " " + step.sWhat;
    if (step.sWhat == "-") {
      const auto line = queues.pop();
      EXPECT_EQ(line.value_or("(none)"), step.sExpected) << sAt;
    } else if (step.sWhat.starts_with("own:")) {
      queues.pushOwn(step.sWhat);
    } else if (step.sWhat.starts_with("own>")) {
      queues.pushOwn(step.sWhat, step.sWhat.substr(4, step.sWhat.find(':') - 4));
    } else {
      const std::string sContact = step.sWhat.substr(0, step.sWhat.find(':'));
      EXPECT_EQ(admissionName(queues.push(sContact, step.sWhat, sContact + ":refused")),
                step.sExpected)
          << sAt;
    }
  }
}

TEST(ContactQueues, LinesAreTakenInTurnAndEachQueueIsBounded) {
  struct Case {
    std::string sName;
    QueueLimits limits;
    std::vector<Step> steps;
  };
  const Case kCases[] = {
      {"one contact keeps its order",
       {4, 8},
       {{"a:1", "queued"}, {"a:2", "queued"}, {"-", "a:1"}, {"-", "a:2"}, {"-", "(none)"}}},
      {"a backlog does not hold back another contact's first line",
       {8, 8},
       {{"a:1", "queued"},
        {"a:2", "queued"},
        {"a:3", "queued"},
        {"a:4", "queued"},
        {"b:1", "queued"},
        {"-", "a:1"},
        {"-", "b:1"},
        {"-", "a:2"},
        {"-", "a:3"}}},
      {"three contacts take turns, the host's own lines among them",
       {8, 8},
       {{"a:1", "queued"},
        {"a:2", "queued"},
        {"b:1", "queued"},
        {"own:n", ""},
        {"c:1", "queued"},
        {"-", "a:1"},
        {"-", "b:1"},
        {"-", "own:n"},
        {"-", "c:1"},
        {"-", "a:2"},
        {"-", "(none)"}}},
      {"a full queue gets its refusal once, then nothing until it drains",
       {2, 8},
       {{"a:1", "queued"},
        {"a:2", "queued"},
        {"a:3", "refused"},
        {"a:4", "dropped"},
        {"b:1", "queued"},
        {"-", "a:1"},
        {"a:5", "dropped"},  // still held: the refusal waits in its queue
        {"-", "b:1"},
        {"-", "a:2"},
        {"-", "a:refused"},
        {"a:6", "queued"},  // drained: answered again
        {"-", "a:6"}}},
      {"no more contacts than the bound wait at once",
       {4, 2},
       {{"a:1", "queued"},
        {"b:1", "queued"},
        {"c:1", "dropped"},
        {"a:2", "queued"},
        {"-", "a:1"},
        {"-", "b:1"},
        {"c:2", "queued"},  // b drained, so c has room
        {"-", "a:2"},
        {"-", "c:2"}}},
      {"the host's own lines are never refused",
       {1, 1},
       {{"a:1", "queued"},
        {"own:1", ""},
        {"own:2", ""},
        {"own:3", ""},
        {"-", "a:1"},
        {"-", "own:1"},
        {"-", "own:2"},
        {"-", "own:3"}}},
      {"the host's own line to a contact keeps its place among the contact's answers",
       {2, 8},
       {{"a:1", "queued"},
        {"own>a:offer", ""},
        {"a:2", "refused"},
        {"own>a:more", ""},  // never refused, even while the contact is held
        {"-", "a:1"},
        {"-", "own>a:offer"},
        {"-", "a:refused"},
        {"-", "own>a:more"},
        {"-", "(none)"}}},
  };
  for (const Case& c : kCases) {
    ContactQueues queues(c.limits);
    play(queues, c.steps, c.sName);
  }
}

TEST(ContactQueues, AFloodOfContactsAndLinesStaysWithinTheBounds) {
  ContactQueues queues({32, 64});
  std::size_t nQueued = 0;
  for (int nContact = 0; nContact < 1000; ++nContact) {
    for (int nLine = 0; nLine < 100; ++nLine) {
      const std::string sContact = "nick" + std::to_string(nContact);
      if (queues.push(sContact, std::string(400, 'x'), "refused") != Admission::Dropped) ++nQueued;
    }
  }
  EXPECT_EQ(queues.waitingContacts(), 64u);
  EXPECT_EQ(nQueued, 64u * 33u);  // 32 lines and one refusal each
  std::size_t nPopped = 0;
  while (queues.pop()) ++nPopped;
  EXPECT_EQ(nPopped, nQueued);
  EXPECT_TRUE(queues.empty());
}

}  // namespace
}  // namespace velmora::hosts
