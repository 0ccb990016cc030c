// The drive-letter namespace over the POSIX file system. "Z:" is "/" unless mapped; a host may
// map more letters to folders ("E:" to a share). Each component of a DOS-style path is looked
// up case-insensitively, an exact match first, as Windows would find it; "\" and "/" both
// separate components.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace velmora::posix {

class DriveMap {
 public:
  explicit DriveMap(const std::map<char, std::string>& extraDrives);

  /// The native path of a DOS-style path. Raises PathNotFound for a path that is not a full
  /// path or holds a character no file name may hold, and DeviceUnavailable for a drive letter
  /// that is not mapped. Components that do not exist are kept as given.
  std::string nativePath(TextView sDosPath) const;
  /// The DOS-style path of a native absolute path, through the mapping with the longest match.
  Text dosPath(const std::string& sNativePath) const;
  /// The mapped letters, as "C:", in letter order.
  std::vector<Text> drives() const;

 private:
  std::map<char, std::string> m_folders;  // upper-case letter -> native folder, no trailing "/"
};

/// The entry of a native directory whose name equals sName without regard to case (an exact
/// match wins); empty when there is none.
std::optional<std::string> findEntryIgnoringCase(const std::string& sDirectory,
                                                 const std::string& sName);

}  // namespace velmora::posix
