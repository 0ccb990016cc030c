// What both platforms' readFirstLine share once a file is open: reading it in chunks until the
// end of its first line. Each platform keeps only its own read call and its own decoding (UTF-8
// on POSIX, the ANSI code page on Windows).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/Text.h"

namespace velmora::platform {

/// Fills the front of the buffer with the next bytes of the file and returns how many, 0 at its
/// end; throws the platform's error when the read fails.
using ReadSome = std::function<std::size_t(std::span<char> buffer)>;

/// The bytes of a file's first line: all before its first CR or LF, or before its end. CR and
/// LF never occur inside a character of UTF-8 or of an ANSI code page, so the bytes are cut
/// before they are decoded. Reading stops after a mebibyte without a line end (a settings line
/// is short; a disk is not read whole). A file with no byte at all raises "Input past end of
/// file" for sPath.
std::string readFirstLineBytes(const ReadSome& readSome, const Text& sPath);

}  // namespace velmora::platform
