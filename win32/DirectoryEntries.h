// What reading a directory by path and reading one beneath a held directory share: which
// entries are listed at all, how a directory is searched, and how two final paths compare.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/Text.h"
#include "win32/Resources.h"

namespace velmora::win32 {

// A name that could break an answer's lines is never offered. Windows forbids the backslash
// in names, but a name that reaches us from a network share or a foreign file system is not
// checked by the system, so the rule is enforced here as well.
inline bool isListableName(std::wstring_view sName) {
  return std::none_of(sName.begin(), sName.end(),
                      [](wchar_t c) { return isUnlistableCharacter(c); });
}

inline bool isDotEntry(std::wstring_view sName) {
  return sName == L"." || sName == L"..";
}

constexpr DWORD kUnlisted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

// A symbolic link or a junction: a reparse point whose tag stands for another name. Wine marks
// a symbolic link of its Unix file system that leads to a folder as a reparse point with no tag
// (tag 0 is reserved and never found on Windows), so that is a link too; one that leads to a file
// it does not mark at all. Other reparse points (deduplicated or cloud files) are files in their
// own place.
inline bool isLinkEntry(DWORD nAttributes, DWORD nReparseTag) {
  return (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (nReparseTag == 0 || IsReparseTagNameSurrogate(nReparseTag));
}

inline bool isLink(const WIN32_FIND_DATAW& data) {
  return isLinkEntry(data.dwFileAttributes, data.dwReserved0);
}

inline FindHandle findFirst(const std::wstring& sPattern, WIN32_FIND_DATAW& data) {
  return FindHandle(::FindFirstFileExW(sPattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
}

inline std::wstring withoutFinalName(const std::wstring& sPath) {
  const std::size_t k = sPath.find_last_of(L'\\');
  return k == std::wstring::npos ? std::wstring() : sPath.substr(0, k);
}

// A final path in the form in which two paths compare: no "\\?\" prefix, no trailing "\".
inline std::wstring comparable(std::wstring sPath) {
  if (sPath.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    sPath = L"\\" + sPath.substr(7);
  } else if (sPath.rfind(L"\\\\?\\", 0) == 0) {
    sPath.erase(0, 4);
  }
  while (!sPath.empty() && sPath.back() == L'\\') sPath.pop_back();
  return sPath;
}

inline bool equalIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace velmora::win32
