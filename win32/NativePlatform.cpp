// Binds the platform-neutral entry points to the Windows services.
#include "platform/NativePlatform.h"

#include "win32/WideText.h"
#include "win32/Win32Services.h"

namespace velmora::platform {

std::shared_ptr<Services> makeNativeServices(const NativeOptions& options) {
  return std::make_shared<win32::Win32Services>(options);
}

Text dosPathOf(const NativeOptions& options, const std::string& sNativePath) {
  return win32::DriveMap(options.driveFolders).dosPath(fromUtf8(sNativePath));
}

std::string nativePathOf(const NativeOptions& options, const Text& sDosPath) {
  return toUtf8(win32::textOf(
      win32::spelledAsOnDisk(win32::DriveMap(options.driveFolders).nativePath(sDosPath))));
}

}  // namespace velmora::platform
