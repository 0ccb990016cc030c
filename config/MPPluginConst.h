// The plug-in's shared constant module: the existence test that the settings readers apply
// before they open the settings file.
#pragma once

#include "platform/Services.h"

namespace velmora::config {

/// True when sPath names an existing plain file: directories and hidden or system files do not
/// count. sPath is left unchanged.
bool FileExists(platform::Services& services, const Text& sPath);

}  // namespace velmora::config
