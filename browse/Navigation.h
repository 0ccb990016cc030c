// Directory navigation: one level down into a named subdirectory, or one level up with "..",
// never above the shared root.
#pragma once

#include "browse/Boundary.h"
#include "browse/DirectoryView.h"

namespace velmora::browse {

/// Answers a "cd---" request text; sText becomes the requested name. Going up is refused at
/// the boundary's ceiling, the loaded root. The directory list has just been read afresh.
Text changeDir(DirectoryView& view, const Boundary& boundary, Text& sText,
               platform::Services& services);

}  // namespace velmora::browse
