// The plug-in's conversation identities: one per contact while remembered, never one for two
// contacts, and only so many contacts remembered however many names write.
#include "hosts/common/console/ConversationIds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmora::hosts {
namespace {

TEST(ConversationIds, OneIdentityForEachContactAndNeverTheSameForTwo) {
  ConversationIds ids;
  const plugin::ObjectRef a = ids.of("alice");
  const plugin::ObjectRef b = ids.of("bob");
  EXPECT_NE(a.pIdentity, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ids.of("alice"), a);
  EXPECT_EQ(ids.of("bob"), b);
}

TEST(ConversationIds, TheContactHeardFromLeastLatelyIsForgottenButNotTheSessionsHolder) {
  struct Case {
    const char* sName;
    std::vector<std::string> heard;  // in turn, with room for three
    std::string sKept;               // the session's holder when the last is heard
    std::string sForgotten;
  };
  const Case kCases[] = {
      {"the first heard goes", {"a", "b", "c", "d"}, "", "a"},
      {"hearing a contact again keeps it", {"a", "b", "c", "a", "d"}, "", "b"},
      {"the session's holder stays however long ago", {"a", "b", "c", "d"}, "a", "b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sName);
    ConversationIds ids(3);
    std::set<const void*> given;
    for (std::size_t i = 0; i < c.heard.size(); ++i) {
      const bool bLast = i + 1 == c.heard.size();
      given.insert(ids.of(c.heard[i], bLast ? c.sKept : "").pIdentity);
    }
    EXPECT_EQ(ids.remembered(), 3u);
    for (const std::string sKey : {"a", "b", "c", "d"}) {
      const bool bNew = given.insert(ids.of(sKey, c.sKept).pIdentity).second;
      // Only the forgotten contact comes back as a new conversation, with an identity that
      // was never given before. Asking for it again pushes out another, so it is asked last.
      if (sKey == c.sForgotten) {
        EXPECT_TRUE(bNew) << sKey;
        break;
      }
      EXPECT_FALSE(bNew) << sKey;
    }
  }
}

TEST(ConversationIds, AFloodOfNamesKeepsTheMemoryBounded) {
  ConversationIds ids(64);
  std::set<const void*> given;
  for (int i = 0; i < 10000; ++i) given.insert(ids.of("nick" + std::to_string(i)).pIdentity);
  EXPECT_EQ(given.size(), 10000u);
  EXPECT_EQ(ids.remembered(), 64u);
}

}  // namespace
}  // namespace velmora::hosts
