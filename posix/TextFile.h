// Text files on POSIX: UTF-8 stands for the ANSI code page. A file is written beside its
// final name and takes that name once complete, so a failure on the way leaves the old file.
#pragma once

#include <memory>
#include <string>

#include "platform/Services.h"

namespace velmora::posix {

/// A writer for the file at sNative (sPath is its DOS-style name, for errors).
std::unique_ptr<platform::TextFileWriter> makeTextFile(const std::string& sNative,
                                                       const Text& sPath,
                                                       platform::Durability durability);

}  // namespace velmora::posix
