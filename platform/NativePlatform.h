// The platform services of the machine the system is built for. CMake links the matching
// platform folder (posix/ or win32/); callers include only this header.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "platform/Services.h"

namespace velmora::platform {

struct NativeOptions {
  /// The own folder (DOS-style). Empty: the folder that holds the plug-in's library.
  Text sOwnFolder;
  /// Extra drive letters and the native folders they stand for ('E' -> "/srv/share"). On POSIX
  /// 'Z' is "/" unless mapped; on Windows letters are given to folders with subst-like mapping.
  std::map<char, std::string> driveFolders;
  /// Where console stand-ins for notices and the configuration window talk to the user. Null:
  /// the process's standard streams. Unused by the real Windows user interface.
  std::istream* pInput = nullptr;
  std::ostream* pOutput = nullptr;
};

std::shared_ptr<Services> makeNativeServices(const NativeOptions& options);

/// The DOS-style path of a native path, and back, through the same drive mapping; used by hosts
/// that must carry out a "#/dropfile " line and by tests that build share trees.
Text dosPathOf(const NativeOptions& options, const std::string& sNativePath);
std::string nativePathOf(const NativeOptions& options, const Text& sDosPath);

}  // namespace velmora::platform
