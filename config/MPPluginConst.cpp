/*
 * Answers the existence test by passing the path to Services.
 */
#include "config/MPPluginConst.h"

namespace velmora::config {

bool FileExists(platform::Services& services, const Text& sPath) {
  return services.isPlainFile(sPath);
}

}  // namespace velmora::config
