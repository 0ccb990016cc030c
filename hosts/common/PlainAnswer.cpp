#include "hosts/common/PlainAnswer.h"

#include <filesystem>
#include <limits>

#include "browse/Listing.h"
#include "browse/Share.h"
#include "platform/PathRules.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

// The most pieces one name is looked for in, and the most names read from a folder to split
// its listing by: a listing short enough for the chat has far fewer.
constexpr std::size_t kMostPiecesInAName = 64;
constexpr std::size_t kMostNamesRead = 4096;

// Between two bracketed folders of the listing's first line.
constexpr TextView kFolderSeparator = u"] [";

Text quotedName(TextView sName) {
  Text sQuoted = u"\"";
  for (const char16_t c : sName) {
    if (c == u'"' || c == u'\\') sQuoted += u'\\';
    sQuoted += c;
  }
  sQuoted += u'"';
  return sQuoted;
}

Text quotedNames(TextView sLabel, const std::vector<Text>& names) {
  Text sLine(sLabel);
  if (names.empty()) return sLine + u"none";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) sLine += u", ";
    sLine += quotedName(names[i]);
  }
  return sLine;
}

// The folders of the listing's first line, "[A] [B] "; nothing when it has another shape.
std::optional<std::vector<Text>> listedFolders(TextView sLine, const std::set<Text>& known) {
  if (sLine.empty()) return std::vector<Text>{};
  const TextView sClose = browse::kFolderClose;
  if (sLine.size() < 1 + sClose.size() || sLine.front() != browse::kFolderOpen ||
      !sLine.ends_with(sClose)) {
    return std::nullopt;
  }
  return splitJoinedNames(sLine.substr(1, sLine.size() - 1 - sClose.size()), kFolderSeparator,
                          known);
}

std::vector<Text> plainListing(const std::vector<Text>& lines, const std::set<Text>& known) {
  const std::optional<std::vector<Text>> folders = listedFolders(lines[0], known);
  if (!folders) return lines;
  const std::vector<Text> files =
      lines[1].empty() ? std::vector<Text>{}
                       : splitJoinedNames(lines[1], TextView(&browse::kFileSeparator, 1), known);
  return {quotedNames(u"Folders: ", *folders), quotedNames(u"Files: ", files)};
}

std::vector<Text> plainDirectoryChange(const std::vector<Text>& lines,
                                       const std::optional<Text>& root) {
  std::vector<Text> shown;
  for (TextView sLine : lines) {
    // The second line of a refused change repeats the folder after a "#".
    if (sLine.size() > 1 && sLine.front() == u'#' &&
        sLine.substr(1).starts_with(browse::kCurrentlyBrowsing)) {
      sLine.remove_prefix(1);
    }
    if (!sLine.starts_with(browse::kCurrentlyBrowsing)) {
      shown.emplace_back(sLine);
      continue;
    }
    shown.push_back(Text(browse::kCurrentlyBrowsing) +
                    shareRelativePath(sLine.substr(browse::kCurrentlyBrowsing.size()), root));
  }
  return shown;
}

// The folder the plug-in is in, as it names it when asked for a folder of no name: that finds
// nothing, so nothing moves, and the answer's second line names the current folder.
std::optional<Text> currentFolder(HostedPlugin& plugin, const Text& sContactName,
                                  plugin::ObjectRef oConversation) {
  Text sAsk = u"!cd ";
  const CallOutcome asked =
      plugin.receiveNotify(Text(session::code::kCd), sAsk, sContactName, oConversation);
  if (!asked.bSucceeded) return std::nullopt;
  const std::vector<Text> lines = splitLines(asked.sText);
  if (lines.size() != 2 || lines[0] != browse::kNoSuchDirectory || lines[1].size() < 1 ||
      !TextView(lines[1]).substr(1).starts_with(browse::kCurrentlyBrowsing)) {
    return std::nullopt;
  }
  return lines[1].substr(1 + browse::kCurrentlyBrowsing.size());
}

// The names in a folder on the disk; they only decide how the plug-in's own listing is split,
// and nothing of them is shown that the listing does not hold.
std::set<Text> namesIn(const platform::NativeOptions& options, const Text& sFolder) {
  std::set<Text> names;
  try {
    std::error_code error;
    std::filesystem::directory_iterator entries(platform::nativePathOf(options, sFolder), error);
    for (; !error && entries != std::filesystem::directory_iterator() &&
           names.size() < kMostNamesRead;
         entries.increment(error)) {
      const std::u8string sName = entries->path().filename().u8string();
      names.insert(fromUtf8(std::string(sName.begin(), sName.end())));
    }
  } catch (const std::exception&) {
    // A folder that cannot be named on this machine: the listing is split as it stands.
  }
  return names;
}

}  // namespace

Text shareRelativePath(TextView sPath, const std::optional<Text>& root) {
  if (root && !root->empty()) {
    const Text sRoot = platform::normalizedDirectory(*root);
    if (sPath.size() >= sRoot.size() &&
        equalsIgnoringAsciiCase(sPath.substr(0, sRoot.size()), sRoot)) {
      TextView sRest = sPath.substr(sRoot.size());
      if (sRest.empty()) return u"/";
      if (sRoot.back() == u'\\' || sRest.front() == u'\\') {
        if (sRest.front() == u'\\') sRest.remove_prefix(1);
        Text sShown = u"/";
        for (const char16_t c : sRest) sShown += c == u'\\' ? u'/' : c;
        return sShown;
      }
    }
  }
  return Text(platform::nameOf(sPath));
}

std::vector<Text> splitJoinedNames(TextView sJoined, TextView sSeparator,
                                   const std::set<Text>& known) {
  // The pieces between the separators, as offsets into sJoined.
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  for (std::size_t nStart = 0;;) {
    const std::size_t nEnd = sJoined.find(sSeparator, nStart);
    pieces.emplace_back(nStart, nEnd == TextView::npos ? sJoined.size() : nEnd);
    if (nEnd == TextView::npos) break;
    nStart = nEnd + sSeparator.size();
  }
  const std::size_t nPieces = pieces.size();
  const auto group = [&](std::size_t nFirst, std::size_t nEnd) {
    return Text(
        sJoined.substr(pieces[nFirst].first, pieces[nEnd - 1].second - pieces[nFirst].first));
  };
  // From the last piece back: the fewest pieces left outside a known name, and the size of the
  // group that begins there (the longest of the best).
  std::vector<std::size_t> nLeftOut(nPieces + 1, 0);
  std::vector<std::size_t> nGroupSize(nPieces, 1);
  for (std::size_t i = nPieces; i-- > 0;) {
    nLeftOut[i] = std::numeric_limits<std::size_t>::max();
    const std::size_t nLongest = std::min(nPieces - i, kMostPiecesInAName);
    for (std::size_t nSize = nLongest; nSize >= 1; --nSize) {
      const bool bKnown = known.contains(group(i, i + nSize));
      if (nSize > 1 && !bKnown) continue;
      const std::size_t nCost = nLeftOut[i + nSize] + (bKnown ? 0 : 1);
      if (nCost < nLeftOut[i]) {
        nLeftOut[i] = nCost;
        nGroupSize[i] = nSize;
      }
    }
  }
  std::vector<Text> names;
  for (std::size_t i = 0; i < nPieces; i += nGroupSize[i])
    names.push_back(group(i, i + nGroupSize[i]));
  return names;
}

std::vector<Text> plainAnswerLines(TextView sCode, const std::vector<Text>& lines,
                                   const ServedPlace& place) {
  if (sCode == session::code::kCd) return plainDirectoryChange(lines, place.root);
  // A listing is two lines; "Directory is empty!", the notice of the listing file and a refusal
  // are one.
  if (sCode == session::code::kDir && lines.size() == 2) return plainListing(lines, place.names);
  return lines;
}

std::vector<Text> plainAnswerLines(HostedPlugin& plugin, TextView sCode,
                                   const std::vector<Text>& lines, const Text& sContactName,
                                   plugin::ObjectRef oConversation) {
  ServedPlace place{plugin.servedRoot(), {}};
  if (sCode == session::code::kDir && lines.size() == 2) {
    if (const std::optional<Text> folder = currentFolder(plugin, sContactName, oConversation)) {
      place.names = namesIn(plugin.options(), *folder);
    }
  }
  return plainAnswerLines(sCode, lines, place);
}

}  // namespace velmora::hosts
