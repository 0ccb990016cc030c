// Lower-casing for file names on POSIX, one UTF-16 unit for one, covering the scripts whose
// letters have case in the Basic Multilingual Plane's common blocks (Latin, Greek, Cyrillic,
// full-width Latin). Code points outside them are left as they are, as Windows leaves
// characters it has no lower-case form for.
#pragma once

#include "platform/Text.h"

namespace velmora::posix {

char16_t lowerUnit(char16_t c);
Text lowerText(TextView sText);

}  // namespace velmora::posix
