// The settings file "maxdir.txt" in the own folder: one line, the root's cut form, "|" and the
// root, then CR LF. It is the only configuration the plug-in keeps.
#pragma once

#include "platform/Services.h"

namespace velmora::config {

struct RootPair {
  Text sRootParent;
  Text sRootDir;
};

/// Replaces the settings file with the pair for sRoot.
void storeRootPair(platform::Services& services, const Text& sRoot);

/// Reads the first line and splits it at every "|": the first field is the parent, the second
/// the root, further fields are ignored. Raises InputPastEnd for an empty file and
/// SubscriptOutOfRange for a line without "|".
RootPair readRootPair(platform::Services& services);

}  // namespace velmora::config
