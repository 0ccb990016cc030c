// Console stand-ins for the two modal pieces of user interface: a notice drawn as a box that
// waits for Enter, and the configuration window as a small command loop.
#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "platform/Form.h"

namespace velmora::posix {

/// Draws the notice with its title in a box and waits for a line; at the end of the input the
/// notice counts as acknowledged.
void showConsoleNotice(std::istream& input, std::ostream& output, const Text& sText);

/// The configuration window on the console: the label, the drive, the directory and its
/// numbered subdirectories, and the commands to open an entry, go up, pick a drive and press
/// "Set Directory". Nothing else leaves it; when the input ends, showing fails with an Error.
std::unique_ptr<platform::FormSurface> makeConsoleFormSurface(std::istream& input,
                                                              std::ostream& output);

}  // namespace velmora::posix
