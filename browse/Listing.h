// The directory listing: subdirectories in brackets on one line, file names joined by commas on
// the next; a listing longer than 1000 characters goes to the listing file instead.
#pragma once

#include <functional>

#include "browse/Boundary.h"
#include "browse/DirectoryView.h"

namespace velmora::browse {

/// The most characters a listing may have and still go into the conversation.
inline constexpr std::size_t kListingLimit = 1000;

/// How the chat listing marks its names: "[" NAME "] " for each subdirectory on the first line,
/// "," between the files on the second.
inline constexpr char16_t kFolderOpen = u'[';
inline constexpr TextView kFolderClose = u"] ";
inline constexpr char16_t kFileSeparator = u',';

/// The names from the root to the directories of the view's two lists.
struct ListedPlaces {
  const Names& directory;
  const Names& files;
};

/// The listing of a view whose two lists show the directory that names lead to, read afresh.
/// When it is too long for the conversation the answer is sendList's.
Text dirList(DirectoryView& view, const Boundary& boundary, const Names& directory,
             const std::function<Text()>& sendList);

/// Writes the listing file's content for the view as it stands: a line "[name]" per
/// subdirectory, a line per file, CR LF after every line (an empty line where there are no
/// files). The caller commits the file.
void writeListingFile(DirectoryView& view, const Boundary& boundary, const ListedPlaces& places,
                      platform::TextFileWriter& file);

/// Writes the listing file into the own folder and answers with its "#/dropfile " line.
Text sendList(DirectoryView& view, const Boundary& boundary, const ListedPlaces& places,
              platform::Services& services);

}  // namespace velmora::browse
