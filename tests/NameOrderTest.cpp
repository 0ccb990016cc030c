// The list order's radix sort against the plain comparison it replaces, on names that share
// long prefixes, end inside one another's packed units, differ only in case or lie outside
// ASCII: the cases where a radix sort on packed units goes wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "browse/NameOrder.h"
#include "platform/NativePlatform.h"

namespace velmora::testing {
namespace {

std::vector<std::uint32_t> comparisonOrder(const platform::NameList& names, const Text& sLower) {
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const TextView la = names.slice(sLower, a);
    const TextView lb = names.slice(sLower, b);
    return la != lb ? la < lb : names.name(a) < names.name(b);
  });
  return order;
}

std::vector<Text> spelled(const platform::NameList& names,
                          const std::vector<std::uint32_t>& order) {
  std::vector<Text> out;
  for (const std::uint32_t i : order) out.emplace_back(names.name(i));
  return out;
}

std::vector<Text> spelledInOrder(const platform::NameList& names) {
  auto services = platform::makeNativeServices({});
  const browse::LowerCaseTable lower(*services);
  browse::SortSpace space;
  std::vector<Text> out;
  for (const platform::NamePlace& place : browse::sortedOrder(names, lower, space)) {
    out.emplace_back(names.name(place));
  }
  return out;
}

std::vector<Text> spelledByComparison(const platform::NameList& names) {
  auto services = platform::makeNativeServices({});
  return spelled(names, comparisonOrder(names, services->toLower(names.chars())));
}

TEST(NameOrderTest, MatchesTheComparisonOrder) {
  const std::vector<Text> stems = {u"a",
                                   u"A",
                                   u"ab",
                                   u"abc",
                                   u"abcd",
                                   u"abcde",
                                   u"ABCD",
                                   u"abcd ",
                                   u"Track 01",
                                   u"track 01",
                                   u"TRACK 1",
                                   u"Track 010",
                                   u"img_0001",
                                   u"IMG_0001.",
                                   u"\u00c9t\u00e9",
                                   u"\u00e9t\u00e9",
                                   u"\u041f\u0435\u0441",
                                   u"\u043f\u0435\u0441\u043d\u044f",
                                   u"_x",
                                   u"~z",
                                   u"\uff21",
                                   u"Z"};
  // Groups of every size around the point where the sort stops packing keys, and big lists
  // that are split into pieces sorted on several threads at once.
  for (const std::size_t nCount : {std::size_t{1}, std::size_t{2}, std::size_t{23}, std::size_t{24},
                                   std::size_t{25}, std::size_t{3000}, std::size_t{40000}}) {
    platform::NameList names;
    for (std::size_t i = 0; i < nCount; ++i) {
      const Text& sStem = stems[(i * 7) % stems.size()];
      // Repeats of a stem, with suffixes that end inside and past the next packed unit.
      Text sName = sStem;
      for (std::size_t k = 0; k < (i / stems.size()) % 6; ++k) sName += (k % 2 ? u"b" : u"B");
      if (i % 5 == 0) sName += u"abcdefgh"[i % 8];
      // Long names that share their first twenty units, numbered out of order.
      if (i % 3 == 0)
        sName = u"Caf\u00e9 \u00c4rger Photo " + decimal((i * 7919) % 1000) + u" copy.jpeg";
      names.add(sName);
    }
    EXPECT_EQ(spelledInOrder(names), spelledByComparison(names)) << nCount << " names";
  }
}

// Big lists whose names split unevenly or not at all in their first units: the sort splits
// further in, or not at all.
TEST(NameOrderTest, BigListsOfOneKindMatchTheComparisonOrder) {
  const struct {
    const char* sWhat;
    Text (*name)(std::size_t);
  } kLists[] = {
      {"a camera's pictures",
       [](std::size_t i) { return u"IMG_" + decimal((i * 7919) % 100003) + u".JPG"; }},
      {"nearly all under one letter",
       [](std::size_t i) { return (i % 10 == 0 ? u"b" : u"a") + decimal((i * 7919) % 100003); }},
      {"twelve units and more shared",
       [](std::size_t i) { return u"Holiday 2024 " + decimal((i * 7919) % 30011) + u".jpg"; }},
      {"some names the prefix of others",
       [](std::size_t i) { return u"Song" + Text(i % 7, u'!') + decimal(i % 5000); }},
      {"one name in every spelling",
       [](std::size_t i) {
         Text sName = u"abcdefghijklmnop";
         for (std::size_t k = 0; k < sName.size(); ++k) {
           if ((i >> k) & 1) sName[k] = static_cast<char16_t>(sName[k] - u'a' + u'A');
         }
         return sName;
       }},
  };
  for (const auto& list : kLists) {
    platform::NameList names;
    for (std::size_t i = 0; i < 30000; ++i) names.add(list.name(i));
    EXPECT_EQ(spelledInOrder(names), spelledByComparison(names)) << list.sWhat;
  }
}

// Keys loaded batch by batch while a pass reads the names, as the pass's decoding thread loads
// them, sort as keys loaded by the sort itself; keys that do not belong to the list sorted (a
// batch missed, another pass's, a list of another length) are not used.
TEST(NameOrderTest, KeysLoadedAheadGiveTheSameOrder) {
  auto services = platform::makeNativeServices({});
  const browse::LowerCaseTable lower(*services);
  const struct {
    const char* sWhat;
    std::size_t nCount;
    std::uint64_t nSortedPass;  // the pass the sort is told the names come from
    std::size_t nMissedBatch;   // a batch the keys are not loaded for; none past the end
  } kCases[] = {
      {"a small list", 3000, 7, 99},
      {"a big list", 40000, 7, 99},
      {"a batch missed", 40000, 7, 3},
      {"the keys of another pass of the names", 40000, 8, 99},
  };
  for (const auto& c : kCases) {
    platform::NameList names;
    browse::SortSpace space;
    constexpr std::size_t kBatch = 1500;
    for (std::size_t i = 0; i < c.nCount; ++i) {
      names.add(i % 3 == 0 ? u"Caf\u00e9 Photo " + decimal((i * 7919) % 100003) + u".jpeg"
                           : u"track " + decimal((i * 104729) % 50021));
      if (names.size() % kBatch == 0 || i + 1 == c.nCount) {
        const std::size_t nFirst = (names.size() - 1) / kBatch * kBatch;
        if (nFirst / kBatch != c.nMissedBatch) browse::keyAhead(names, nFirst, lower, space, 7);
      }
    }
    std::vector<Text> sorted;
    for (const platform::NamePlace& place :
         browse::sortedOrder(names, lower, space, 2, c.nSortedPass)) {
      sorted.emplace_back(names.name(place));
    }
    EXPECT_EQ(sorted, spelledByComparison(names)) << c.sWhat;
  }
  // Keys loaded for another list are not taken for the list sorted: one of another length with
  // the same pass, or of the same length from another pass.
  platform::NameList other;
  for (std::size_t i = 0; i < 20000; ++i) other.add(u"b" + decimal(i));
  for (const auto& [nCount, nOtherPass] : {std::pair<std::size_t, std::uint64_t>{19000, 1},
                                           std::pair<std::size_t, std::uint64_t>{20000, 2}}) {
    platform::NameList names;
    for (std::size_t i = 0; i < nCount; ++i) names.add(u"a" + decimal(nCount - i));
    browse::SortSpace space;
    browse::keyAhead(other, 0, lower, space, nOtherPass);
    std::vector<Text> sorted;
    for (const platform::NamePlace& place : browse::sortedOrder(names, lower, space, 2, 1)) {
      sorted.emplace_back(names.name(place));
    }
    EXPECT_EQ(sorted, spelledByComparison(names)) << nCount << " names";
  }
}

}  // namespace
}  // namespace velmora::testing
