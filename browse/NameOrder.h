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
  /// How many entries hold their name's place and first key already, loaded while pass
  /// nKeyedPass was read (see keyAhead); 0 for none.
  std::size_t nKeyed = 0;
  std::uint64_t nKeyedPass = 0;
};

/// Loads the places and first keys of names from nFirst on into space, as pass nPass reads
/// them: on the pass's decoding thread the names are still in its caches and that thread has
/// time to spare beside the disk's walk, so the sort of that pass starts with its keys loaded.
/// nFirst is where the last call left off; otherwise nothing is kept.
void keyAhead(const platform::NameList& names, std::size_t nFirst, const LowerCaseTable& lower,
              SortSpace& space, std::uint64_t nPass);

/// Where each name lies, in list order, each name lower-cased through lower as it is compared.
/// A big list is sorted in pieces at the same time, on a thread for each of nProcessors (the
/// processors the process may run on), at most eight. nPass is the pass the names come from,
/// whose keys keyAhead may have loaded; 0 for none.
std::vector<platform::NamePlace> sortedOrder(
    const platform::NameList& names, const LowerCaseTable& lower, SortSpace& space,
    std::size_t nProcessors = std::thread::hardware_concurrency(), std::uint64_t nPass = 0);

}  // namespace velmora::browse
