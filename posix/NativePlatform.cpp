// Binds the platform-neutral entry points to the POSIX stand-ins.
#include "platform/NativePlatform.h"

#include "posix/PosixServices.h"

namespace velmora::platform {

std::shared_ptr<Services> makeNativeServices(const NativeOptions& options) {
  return std::make_shared<posix::PosixServices>(options);
}

// Builds a drive table for this one call, so no Services object is needed; the disk is not
// consulted.
Text dosPathOf(const NativeOptions& options, const std::string& sNativePath) {
  return posix::DriveMap(options.driveFolders).dosPath(sNativePath);
}

// Component lookups read the disk, so the spelling returned depends on what exists now.
std::string nativePathOf(const NativeOptions& options, const Text& sDosPath) {
  return posix::DriveMap(options.driveFolders).nativePath(sDosPath);
}

}  // namespace velmora::platform
