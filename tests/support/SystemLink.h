// Symbolic links made as the file system under the tests makes them, for the tests of what a
// contact may reach through one: on POSIX by symlink(2); under Wine, whose CreateSymbolicLinkW
// answers success and makes nothing, by the system's own ln, which Wine starts as it starts any
// program of the system. Windows itself makes a link only with a privilege and its target's
// kind known; the Windows platform's tests cover its links there.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

inline constexpr const char* kNoSystemLinks =
    "symbolic links of the file system are made here only on POSIX and under Wine";

bool canMakeSystemLinks();

/// False where a link to a file looks like the file in a listing: Wine marks only its links to
/// folders, so there a link to a file is listed by its name, though never offered.
bool linksToFilesAreMarked();

/// A symbolic link at link to sTarget: a relative target ("../Private", with '/') as it stands,
/// an absolute one a path of this platform.
void makeSystemLink(const std::string& sTarget, const std::filesystem::path& link);

/// Removes path and everything beneath it, links themselves and never what they lead to: under
/// Wine a link to a folder looks like the folder, which std::filesystem would empty, or follow
/// round a link to a folder above it without end.
void removeSystemEntry(const std::filesystem::path& path);

}  // namespace velmora::testing
