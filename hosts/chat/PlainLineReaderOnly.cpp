// Builds without GNU readline (Windows, whose console edits lines and keeps a history itself,
// or a POSIX machine without the library) read lines plainly.
#include <iostream>

#include "hosts/chat/LineReader.h"
#include "hosts/chat/Terminal.h"

namespace velmora::hosts::chat {

std::unique_ptr<LineReader> makeLineReader(const std::filesystem::path&) {
  return makePlainLineReader(std::cin, std::cout, inputIsTerminal());
}

}  // namespace velmora::hosts::chat
