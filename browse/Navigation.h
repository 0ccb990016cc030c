// Directory navigation: one level down into a named subdirectory, or one level up with "..",
// never above the shared root.
#pragma once

#include "browse/Confinement.h"
#include "browse/DirectoryView.h"

namespace velmora::browse {

/// Answers a "cd---" request text; sText becomes the requested name. sRootParent is the
/// ceiling: going up is refused where the current directory's cut form equals it.
Text changeDir(DirectoryView& view, const Confinement& confinement, TextView sRootParent,
               Text& sText, platform::Services& services);

}  // namespace velmora::browse
