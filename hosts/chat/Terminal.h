// The little that velmora-chat needs to know about its terminal; one implementation per
// platform (posix/, win32/).
#pragma once

#include <cstddef>
#include <ostream>

namespace velmora::hosts::chat {

bool inputIsTerminal();
bool outputIsTerminal();
/// True when the output may carry ANSI colours: a terminal that is not "dumb", and no NO_COLOR.
bool outputTakesColour();
/// Removes the prompt and the line just typed after it from the screen, so that the transcript
/// line that follows takes its place; nColumns is what the prompt and the line took together.
void eraseTypedLine(std::ostream& output, std::size_t nColumns);

}  // namespace velmora::hosts::chat
