// Binds the platform-neutral entry points to the Windows services.
#include "platform/NativePlatform.h"

#include "platform/Error.h"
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
  const win32::DriveMap drives(options.driveFolders);
  const std::wstring sNative = drives.nativePath(sDosPath);
  // As on POSIX, a letter that is neither mapped nor one of the system's drives is no path.
  const unsigned nLetter = static_cast<unsigned>((sDosPath[0] | 0x20) - u'a');
  if (!drives.isMapped(sDosPath) && (::GetLogicalDrives() & (1u << nLetter)) == 0) {
    throw Error(ErrorNumber::DeviceUnavailable, sDosPath);
  }
  return toUtf8(win32::textOf(win32::spelledAsOnDisk(sNative)));
}

}  // namespace velmora::platform
