// The order of a directory view's list: by lower-cased name, UTF-16 unit by unit, a name before
// the longer names it begins; names equal in lower case by their own spelling. Sorting 100,000
// names is most of what a big listing costs beyond the disk, so it is a radix sort on the
// lower-cased names rather than a comparison sort.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/NameList.h"

namespace velmora::browse {

/// The indices of names in list order. sLower is names.chars() lower-cased, unit for unit.
std::vector<std::uint32_t> sortedOrder(const platform::NameList& names, const Text& sLower);

}  // namespace velmora::browse
