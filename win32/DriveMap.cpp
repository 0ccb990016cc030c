/*
 * Translates between paths on drive letters that stand for folders and the paths the system opens.
 * The constructor fills one table from upper-case letter to folder, which the other methods only
 * read. nativePath() puts the folder in place of the letter, and dosPath() goes back by choosing
 * the longest folder that holds the path. Letters not in the table pass through as real drives.
 * spelledAsOnDisk() needs no table and corrects the spelling of names by asking the file system.
 */
#include "win32/DriveMap.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/Text.h"
#include "win32/Resources.h"
#include "win32/WideText.h"

namespace velmora::win32 {
namespace {

bool isSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

Text withBackslashes(TextView sPath) {
  Text sOut(sPath);
  std::replace(sOut.begin(), sOut.end(), u'/', u'\\');
  return sOut;
}

// True when sPath is sFolder or lies inside it, compared as the file system compares names.
bool contains(const Text& sFolder, const Text& sPath) {
  if (sPath.size() < sFolder.size()) return false;
  // With D:\Data as the folder, D:\Data\x passes and D:\Database is refused, since its next
  // character is no separator.
  if (sPath.size() > sFolder.size() && sPath[sFolder.size()] != u'\\') return false;
  return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(sFolder.data()),
                                static_cast<int>(sFolder.size()),
                                reinterpret_cast<const wchar_t*>(sPath.data()),
                                static_cast<int>(sFolder.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

DriveMap::DriveMap(const std::map<char, std::string>& extraDrives) {
  for (const auto& [cLetter, sFolder] : extraDrives) {
    Text sPath = withBackslashes(fromUtf8(sFolder));
    while (sPath.size() > 3 && sPath.back() == u'\\') sPath.pop_back();
    // Keys are upper case, so e and E are one drive and the later entry replaces the earlier.
    m_folders[upperAscii(static_cast<char16_t>(cLetter))] = sPath;
  }
}

std::wstring DriveMap::nativePath(TextView sDosPath) const {
  const bool bDrivePath = sDosPath.size() >= 2 && sDosPath[1] == u':' &&
                          upperAscii(sDosPath[0]) >= u'A' && upperAscii(sDosPath[0]) <= u'Z' &&
                          (sDosPath.size() == 2 || isSeparator(sDosPath[2]));
  if (!bDrivePath) throw Error(ErrorNumber::PathNotFound, sDosPath);
  for (const char16_t c : sDosPath) {
    if (c < 0x20 || c == 0x7F) throw Error(ErrorNumber::PathNotFound, sDosPath);
  }
  Text sPath;
  const auto folder = m_folders.find(upperAscii(sDosPath[0]));
  if (folder != m_folders.end()) {
    sPath = folder->second + withBackslashes(sDosPath.substr(2));
    // A bare "D:" would mean that drive's current directory, so it gets its backslash.
    if (sPath.size() == 2) sPath.push_back(u'\\');
  } else {
    sPath = withBackslashes(sDosPath);
    if (sPath.size() == 2) sPath.push_back(u'\\');  // "E:" alone is the top directory
  }
  std::wstring sNative = wide(sPath);
  // Past the classic limit the system takes only "\\?\" paths, which it does not normalise:
  // make the path full first so "." and ".." are resolved as for a short path.
  if (sNative.size() >= MAX_PATH - 12) {
    // The first call returns the size with the terminating null, the second the length without it,
    // so nLength < nSize marks success. On failure the path stays as it was.
    const DWORD nSize = ::GetFullPathNameW(sNative.c_str(), 0, nullptr, nullptr);
    std::wstring sFull(nSize, L'\0');
    const DWORD nLength = ::GetFullPathNameW(sNative.c_str(), nSize, sFull.data(), nullptr);
    if (nLength > 0 && nLength < nSize) {
      sFull.resize(nLength);
      sNative = L"\\\\?\\" + sFull;
    }
  }
  return sNative;
}

Text DriveMap::dosPath(TextView sNativePath) const {
  Text sPath = withBackslashes(sNativePath);
  if (sPath.rfind(u"\\\\?\\", 0) == 0 && sPath.size() >= 6 && sPath[5] == u':') {
    sPath.erase(0, 4);
  }
  while (sPath.size() > 3 && sPath.back() == u'\\') sPath.pop_back();
  const std::pair<const char16_t, Text>* best = nullptr;
  for (const auto& entry : m_folders) {
    // With D:\A on E and D:\A\B on F, D:\A\B\c becomes F:\c; the strict comparison keeps the first
    // letter when two share a folder.
    if (contains(entry.second, sPath) && (!best || entry.second.size() > best->second.size())) {
      best = &entry;
    }
  }
  if (best) sPath = Text(1, best->first) + u":" + sPath.substr(best->second.size());
  if (sPath.size() == 2 && sPath[1] == u':') sPath.push_back(u'\\');
  return sPath;
}

bool DriveMap::isMapped(TextView sDosPath) const {
  return !sDosPath.empty() && m_folders.count(upperAscii(sDosPath[0])) != 0;
}

std::vector<char16_t> DriveMap::letters() const {
  std::vector<char16_t> letters;
  for (const auto& entry : m_folders) letters.push_back(entry.first);
  return letters;
}

std::wstring spelledAsOnDisk(const std::wstring& sPath) {
  const std::size_t nPrefix = sPath.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
  if (sPath.size() < nPrefix + 3 || sPath[nPrefix + 1] != L':') return sPath;
  std::wstring sOut = sPath.substr(0, nPrefix + 3);
  sOut[nPrefix] = static_cast<wchar_t>(upperAscii(static_cast<char16_t>(sOut[nPrefix])));
  std::size_t nBegin = nPrefix + 3;
  bool bFound = true;
  // The <= lets a path ending in a backslash take one last round with an empty part, which ends
  // the loop.
  while (nBegin <= sPath.size()) {
    std::size_t nEnd = sPath.find(L'\\', nBegin);
    if (nEnd == std::wstring::npos) nEnd = sPath.size();
    std::wstring sPart = sPath.substr(nBegin, nEnd - nBegin);
    // A wildcard would be replaced by its first match, and below a missing part nothing can be
    // found, so such parts stay as given.
    if (bFound && !sPart.empty() && sPart.find_first_of(L"*?") == std::wstring::npos) {
      WIN32_FIND_DATAW data{};
      const FindHandle find(::FindFirstFileW((sOut + sPart).c_str(), &data));
      bFound = static_cast<bool>(find);
      if (bFound && sPart != L"." && sPart != L"..") sPart = data.cFileName;
    }
    sOut += sPart;
    if (nEnd == sPath.size()) break;
    sOut += L'\\';
    nBegin = nEnd + 1;
  }
  return sOut;
}

}  // namespace velmora::win32
