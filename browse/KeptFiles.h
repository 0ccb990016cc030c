// The files the plug-in keeps in its own folder, named here once: the settings file, the
// listing file, and the paths by which the plug-in writes them and tells the host about them.
#pragma once

#include "platform/Services.h"

namespace velmora::browse {

inline constexpr TextView kSettingsFileName = u"maxdir.txt";
inline constexpr TextView kListingFileName = u"TempList.txt";

/// The settings file in the own folder (a folder without a trailing backslash).
inline Text settingsPath(TextView sOwnFolder) {
  return Text(sOwnFolder) + u"\\" + Text(kSettingsFileName);
}
/// The listing file in the own folder, as it is written.
inline Text listingPath(TextView sOwnFolder) {
  return Text(sOwnFolder) + u"\\" + Text(kListingFileName);
}
/// The listing file as the host is asked to send it: its name in lower case, which names the
/// same file on a file system that ignores case.
inline Text listingDropPath(TextView sOwnFolder) {
  return Text(sOwnFolder) + u"\\" + lowerAscii(kListingFileName);
}

/// Tells the kept files and their temporaries (the name, a dot and anything: what the
/// platforms write beside a file before it takes its place) among names on disk. Names are
/// compared in lower case by the platform's rule, as the file system compares them.
class KeptFiles {
 public:
  explicit KeptFiles(platform::Services& services);
  /// True for a lower-cased name that is a kept file or a temporary of one.
  bool isKept(TextView sLowerName) const;
  /// True for a lower-cased name of a temporary only.
  bool isTemporary(TextView sLowerName) const;

 private:
  Text m_sLowerSettings;
  Text m_sLowerListing;
};

}  // namespace velmora::browse
