// The sample share of the demonstration and the scripted tests: a small tree with text files,
// a name with blanks, an empty folder, a folder whose listing is too long for a chat message
// and a file large enough to show the transfer's progress. Its content is the same on every
// run and every system, so transcripts and received files can be compared byte for byte.
#pragma once

#include <filesystem>

namespace velmora::hosts::chat {

/// Builds the share at folder, replacing whatever was there.
void buildSampleShare(const std::filesystem::path& folder);

}  // namespace velmora::hosts::chat
