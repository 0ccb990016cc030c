// The file request: a name of the current directory becomes a "#/dropfile " line for the host.
#pragma once

#include "browse/Boundary.h"
#include "browse/DirectoryView.h"

namespace velmora::browse {

/// Answers a "get--" request text; sText becomes the requested name. Reads the file list as it
/// stood after its last refresh.
Text getFile(DirectoryView& view, const Boundary& boundary, Text& sText,
             platform::Services& services);

}  // namespace velmora::browse
