// What the object publishes to the host, asked by name the way the host asks: the answers are
// the same whichever boundary carries the calls, the portable one or the COM server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugin/Automation.h"

namespace velmora::testing {

/// Checks GetPublishInfo and GetPublishCommandInfo through call(name, args), which writes
/// by-reference arguments back into args: what is published, and that indices outside the
/// three commands leave the host's values alone.
template <typename Call>
void expectPublishedInfo(Call&& call) {
  using plugin::Variant;
  std::vector<Variant> info{u"", 0, 5};
  EXPECT_EQ(call(u"GetPublishInfo", info).result, Variant(true));
  EXPECT_EQ(info, (std::vector<Variant>{u"Dorvo for MSN", 3, 5}));

  const struct {
    std::int32_t nIndex;
    Variant name, value;
  } kCommands[] = {
      {1, u"Server commands", u"xdorvo <Command>"},
      {2, u"Client commands", u"xclient <Command>"},
      {3, u"Help", u"xdorvo Help"},
      {0, u"n", u"v"},
      {4, u"n", u"v"},
      {-1, u"n", u"v"},
  };
  for (const auto& c : kCommands) {
    std::vector<Variant> args{c.nIndex, u"n", u"v", u"h"};
    EXPECT_TRUE(call(u"GetPublishCommandInfo", args).bSucceeded);
    EXPECT_EQ(args, (std::vector<Variant>{c.nIndex, c.name, c.value, u"h"})) << c.nIndex;
  }
}

}  // namespace velmora::testing
