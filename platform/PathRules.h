// The rules by which DOS-style paths are cut, joined and named, for the core and for the
// platforms' windows alike. They depend on the text alone: no disk is read here.
#pragma once

#include "platform/Text.h"

namespace velmora::platform {

/// The position of the last backslash, searching from the last character back to the second;
/// npos when there is none there (a backslash in first place does not count).
std::size_t lastCutPosition(TextView sPath);

/// The text before that backslash: D:\Share\Music gives D:\Share, D:\Share and D:\ give D:.
/// A path without such a backslash is its own cut form.
Text cutForm(TextView sPath);

/// The name of a full path: the text after its last backslash.
TextView nameOf(TextView sPath);

/// The path of a name inside a directory: "E:\Share" and "A" give "E:\Share\A"; a path of three
/// characters or fewer (a drive root such as "E:\") is joined without a second backslash.
Text joinPath(TextView sDirectory, TextView sName);

/// A directory list's spelling of a path: no trailing backslash except at a drive's top
/// directory ("E:" becomes "E:\", "E:\Share\" becomes "E:\Share").
Text normalizedDirectory(TextView sPath);

}  // namespace velmora::platform
