// The line of an answer that asks the host to send a file: "#/dropfile " and the file's full
// path, the whole rest of the line, blanks included, no quotes. The file request and the
// listing file end their answers with one; hosts look for the same mark.
#pragma once

#include "platform/Text.h"

namespace velmora::browse {

inline constexpr TextView kDropFileMark = u"#/dropfile ";

/// "#/dropfile " and the path.
inline Text dropFileLine(TextView sPath) {
  Text sLine(kDropFileMark);
  sLine += sPath;
  return sLine;
}

}  // namespace velmora::browse
