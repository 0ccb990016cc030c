// The order of a directory view's list: by lower-cased name, UTF-16 unit by unit, a name before
// the longer names it begins; names equal in lower case by their own spelling. Sorting 100,000
// names is most of what a big listing costs beyond the disk, so it is a radix sort on the
// lower-cased names rather than a comparison sort.
#pragma once

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "browse/LowerCaseTable.h"
#include "platform/NameList.h"

namespace velmora::browse {

/// An entry of the sort: the next lower-cased units of its name, packed, and where the name
/// lies (24 bytes).
struct SortEntry {
  std::array<std::uint64_t, 2> words;
  platform::NamePlace place;
};

/// The sort's working space, kept by its owner from one sort to the next: fresh memory costs a
/// page fault per 4 KiB, which for 100,000 names comes to more than the sort's passes over it.
struct SortSpace {
  std::vector<SortEntry> entries;
  std::vector<SortEntry> scratch;
};

/// Where each name lies, in list order, each name lower-cased through lower as it is compared.
/// A big list is sorted in pieces at the same time, on a thread for each of nProcessors (the
/// processors the process may run on), at most eight.
std::vector<platform::NamePlace> sortedOrder(
    const platform::NameList& names, const LowerCaseTable& lower, SortSpace& space,
    std::size_t nProcessors = std::thread::hardware_concurrency());

}  // namespace velmora::browse
