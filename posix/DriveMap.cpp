/*
 * Translates between drive-letter paths and native ones through a table from letter to folder.
 * Towards the native side, the path is split and its dots resolved as text, then each component is
 * looked up on disk from the drive's folder downwards. The way back is pure text work: the longest
 * folder containing the path gives the letter, and the rest follows it with backslashes.
 */
#include "posix/DriveMap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Error.h"
#include "platform/Text.h"
#include "posix/LowerCase.h"

namespace velmora::posix {
namespace {

std::string withoutTrailingSlash(std::string sPath) {
  while (sPath.size() > 1 && sPath.back() == '/') sPath.pop_back();
  return sPath;
}

// lstat does not follow links, so a dangling link counts as an existing entry.
bool exists(const std::string& sPath) {
  struct stat st {};
  return ::lstat(sPath.c_str(), &st) == 0;
}

std::string joinNative(const std::string& sDirectory, const std::string& sName) {
  return sDirectory == "/" ? "/" + sName : sDirectory + "/" + sName;
}

// Splits the part after "X:" into components, resolving "." and ".." by the text alone as
// Windows does (never above the drive's top directory).
std::vector<Text> components(TextView sRest) {
  std::vector<Text> parts;
  Text sPart;
  // Empty parts vanish, so leading, doubled and trailing separators change nothing, and ".." with
  // nothing before it is ignored.
  auto flush = [&] {
    if (sPart == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!sPart.empty() && sPart != u".") {
      parts.push_back(sPart);
    }
    sPart.clear();
  };
  for (const char16_t c : sRest) {
    if (c == u'\\' || c == u'/') {
      flush();
    } else {
      // Control characters are refused here; a NUL, for one, would cut short the C string later
      // given to lstat.
      if (c < 0x20 || c == 0x7F) throw Error(ErrorNumber::PathNotFound);
      sPart.push_back(c);
    }
  }
  flush();
  return parts;
}

}  // namespace

std::optional<std::string> findEntryIgnoringCase(const std::string& sDirectory,
                                                 const std::string& sName) {
  if (exists(joinNative(sDirectory, sName))) return sName;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(sDirectory.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  const Text sWanted = lowerText(fromUtf8(sName));
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view sEntry(entry->d_name);
    // The cheap length test comes first, and invalid UTF-8 is skipped before the conversion.
    if (sEntry.size() == sName.size() && isValidUtf8(sEntry) &&
        lowerText(fromUtf8(sEntry)) == sWanted) {
      return std::string(sEntry);
    }
  }
  return std::nullopt;
}

DriveMap::DriveMap(const std::map<char, std::string>& extraDrives) {
  m_folders.emplace('Z', std::string(1, '/'));
  for (const auto& [cLetter, sFolder] : extraDrives) {
    // Assignment replaces, so a host can remap Z, and of "E" and "e" the latter wins because it
    // sorts later.
    m_folders[upperAscii(cLetter)] = withoutTrailingSlash(sFolder);
  }
}

std::string DriveMap::nativePath(TextView sDosPath) const {
  if (sDosPath.size() < 2 || sDosPath[1] != u':') throw Error(ErrorNumber::PathNotFound, sDosPath);
  const char16_t cLetter = upperAscii(sDosPath[0]);
  // The range test precedes the narrowing, which could otherwise turn U+0145 into "E".
  const auto folder = cLetter < 0x80 ? m_folders.find(static_cast<char>(cLetter)) : m_folders.end();
  if (folder == m_folders.end()) throw Error(ErrorNumber::DeviceUnavailable, sDosPath);

  std::string sPath = folder->second;
  bool bMissing = false;  // once a component is missing, later ones cannot be found
  for (const Text& sPart : components(sDosPath.substr(2))) {
    const std::string sName = toUtf8(sPart);
    const auto found = bMissing ? std::nullopt : findEntryIgnoringCase(sPath, sName);
    bMissing = !found;
    // If /etc exists but holds no "New", "Z:\ETC\New\x" gives "/etc/New/x": found names take the
    // disk's spelling, the others keep their own.
    sPath = joinNative(sPath, found ? *found : sName);
  }
  return sPath;
}

Text DriveMap::dosPath(const std::string& sNativePath) const {
  const std::string sPath = withoutTrailingSlash(sNativePath);
  // The slash test stops a match inside a name: "/srv/share" contains "/srv/share/a" but not
  // "/srv/shared".
  auto contains = [&](const std::string& sFolder) {
    return sFolder == "/" || sPath == sFolder ||
           (sPath.size() > sFolder.size() && sPath.compare(0, sFolder.size(), sFolder) == 0 &&
            sPath[sFolder.size()] == '/');
  };
  char cBest = 'Z';
  for (const auto& [cLetter, sFolder] : m_folders) {
    if (contains(sFolder) && sFolder.size() > m_folders.at(cBest).size()) cBest = cLetter;
  }
  const std::string& sFolder = m_folders.at(cBest);
  Text sDos = Text(1, static_cast<char16_t>(cBest)) + u":" +
              fromUtf8(sFolder == "/" ? sPath : sPath.substr(sFolder.size()));
  std::replace(sDos.begin(), sDos.end(), u'/', u'\\');
  // With E on "/srv/share", that folder itself leaves just "E:", which needs the backslash to name
  // the top directory.
  if (sDos.size() == 2) sDos.push_back(u'\\');
  return sDos;
}

std::vector<Text> DriveMap::drives() const {
  std::vector<Text> drives;
  for (const auto& entry : m_folders)
    drives.push_back(Text(1, static_cast<char16_t>(entry.first)) + u":");
  return drives;
}

}  // namespace velmora::posix
