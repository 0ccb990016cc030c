// What a contact with an ordinary chat client is shown of the plug-in's answer to a plain "!"
// command. The plug-in answers as it answers a contact's plug-in: with the serving machine's
// full paths, which also tell a stranger how the disk is laid out; after a refused "cd", with a
// second line that begins with "#", which an IRC client takes for a channel's name; and with a
// listing whose names run together where a name holds the separator ("a,b.txt" among the
// comma-joined files, "x] [y" among the bracketed folders). A plain client is shown instead:
//   - every folder relative to the share: "/" for its top, "/Docs/Old" beneath it;
//   - that second line without its "#";
//   - the listing as two lines that quote each name ("Folders: "Big", "Docs"" and
//     "Files: "a,b.txt", "Read Me.txt""), a '"' or '\' in a name escaped with a '\'.
// Every other answer, and every answer to a contact whose plug-in asked, stays the plug-in's.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "hosts/common/HostedPlugin.h"

namespace velmora::hosts {

/// What the host knows of where the plug-in is serving.
struct ServedPlace {
  std::optional<Text> root;  // the served root, a DOS path; nothing when unknown
  std::set<Text> names;      // the names in the current folder, to split the listing by
};

/// sPath as a plain client is shown it: "/" for the root, "/A/B" beneath it; a path that does
/// not lie beneath a known root is shown by its last name alone, never whole.
Text shareRelativePath(TextView sPath, const std::optional<Text>& root);

/// The names that sJoined holds, joined by sSeparator. Where a name may itself hold the
/// separator, the pieces are grouped into the longest names that known holds (and that leave
/// a grouping of the rest); a piece that fits no known name stands alone.
std::vector<Text> splitJoinedNames(TextView sJoined, TextView sSeparator,
                                   const std::set<Text>& known);

/// The answer lines shown to a plain client for the plug-in's answer lines to a request of
/// sCode (a notify code).
std::vector<Text> plainAnswerLines(TextView sCode, const std::vector<Text>& lines,
                                   const ServedPlace& place);

/// The same, for the answer the plug-in gave to a plain request from sContactName: a listing
/// is split by the names in the current folder, which the plug-in names when asked for a
/// folder of no name (a request that changes nothing) and which are read from the disk.
std::vector<Text> plainAnswerLines(HostedPlugin& plugin, TextView sCode,
                                   const std::vector<Text>& lines, const Text& sContactName,
                                   plugin::ObjectRef oConversation);

}  // namespace velmora::hosts
