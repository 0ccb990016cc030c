// The command summary that the help box shows.
#pragma once

#include "platform/Text.h"

namespace velmora::commands {

/// Eighteen lines separated by CR LF, with no line end after the last.
const Text& helpText();

}  // namespace velmora::commands
