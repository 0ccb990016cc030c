/*
 * Collects chunks from the caller's read function until a line end, the end of the file or the
 * size limit.
 */
#include "platform/FirstLine.h"

#include <string_view>

#include "platform/Error.h"

namespace velmora::platform {

std::string readFirstLineBytes(const ReadSome& readSome, const Text& sPath) {
  constexpr std::size_t kLongestLine = std::size_t{1} << 20;
  std::string sLine;
  char buffer[4096];
  for (;;) {
    const std::size_t nRead = readSome(buffer);
    if (nRead == 0) break;
    const std::string_view chunk(buffer, nRead);
    const std::size_t nEnd = chunk.find_first_of("\r\n");
    sLine.append(chunk.substr(0, nEnd));
    // Returning here lets a file that starts with a line end give an empty line instead of
    // InputPastEnd.
    if (nEnd != std::string_view::npos) return sLine;
    if (sLine.size() > kLongestLine) break;
  }
  if (sLine.empty()) throw Error(ErrorNumber::InputPastEnd, sPath);
  return sLine;
}

}  // namespace velmora::platform
