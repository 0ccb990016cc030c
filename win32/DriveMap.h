// Drive letters given to folders inside the process, the way "subst" gives them system-wide:
// a host or a test maps "E:" to a share folder, and every path on that letter is handed to the
// system with the folder in its place. Letters that are not mapped are the system's own drives,
// and their paths pass unchanged. Nothing outside this process sees a mapping.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace velmora::win32 {

class DriveMap {
 public:
  /// Folders as UTF-8 Windows paths, by letter (either case).
  explicit DriveMap(const std::map<char, std::string>& extraDrives);

  /// The path to hand the system for a DOS-style path ("X:" or "X:\..."). Raises PathNotFound
  /// for a path that is not a full drive path or holds a control character. A path too long
  /// for the classic limit gets the "\\?\" prefix, so the system takes it whole.
  std::wstring nativePath(TextView sDosPath) const;
  /// The DOS-style path of a system path: a mapped folder (the longest that contains it,
  /// compared without regard to case) becomes its letter; "/" separators become "\".
  Text dosPath(TextView sNativePath) const;
  /// True when the letter of a DOS-style path is mapped.
  bool isMapped(TextView sDosPath) const;
  /// The mapped letters, upper case.
  std::vector<char16_t> letters() const;

 private:
  std::map<char16_t, Text> m_folders;  // upper-case letter -> folder, no trailing separator
};

/// The path with each existing component spelled as the disk stores it ("e:\\deep" becomes
/// "E:\\Deep"), for callers that compare native paths as text; components from the first
/// missing one on are kept as given.
std::wstring spelledAsOnDisk(const std::wstring& sPath);

}  // namespace velmora::win32
