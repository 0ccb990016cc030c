/*
 * Cuts typed and returned text into the parts a host acts on. splitCommandLine serves what the
 * user types; actionsFor serves what comes back, using splitLines and then sorting each line into
 * messages or files.
 */
#include "hosts/common/TypedLine.h"

#include "browse/DropFile.h"
#include "platform/Error.h"

namespace velmora::hosts {

std::optional<CommandLine> splitCommandLine(TextView sLine) {
  if (sLine.size() < 2 || sLine[0] != u'/' || sLine[1] == u' ') return std::nullopt;
  const std::size_t nBlank = sLine.find(u' ');
  if (nBlank == TextView::npos) return CommandLine{Text(sLine), Text()};
  // Just one blank is dropped, so "/cd  Music" with two blanks gives the argument " Music".
  return CommandLine{Text(sLine.substr(0, nBlank)), Text(sLine.substr(nBlank + 1))};
}

std::vector<Text> splitLines(TextView sText) {
  std::vector<Text> lines(1);
  for (std::size_t i = 0; i < sText.size(); ++i) {
    const char16_t c = sText[i];
    if (c != u'\r' && c != u'\n') {
      lines.back().push_back(c);
      continue;
    }
    // CR LF is one line end: without this skip "a\r\nb" would give an empty line between "a" and
    // "b".
    if (c == u'\r' && i + 1 < sText.size() && sText[i + 1] == u'\n') ++i;
    lines.emplace_back();
  }
  return lines;
}

HostActions actionsFor(TextView sReply, const platform::NativeOptions& options) {
  HostActions actions;
  for (Text& sLine : splitLines(sReply)) {
    if (!TextView(sLine).starts_with(browse::kDropFileMark)) {
      actions.messages.push_back(std::move(sLine));
      continue;
    }
    FileToSend file;
    file.sDosPath = sLine.substr(browse::kDropFileMark.size());
    try {
      // The path names the file as the plug-in sees it; its drive mapping finds it, each part
      // without regard to case as Windows would.
      file.nativePath = platform::nativePathOf(options, file.sDosPath);
    } catch (const Error& error) {
      // The file stays in the list with an empty nativePath, so a caller must check that before
      // opening it.
      file.sProblem = error.description();
    }
    actions.files.push_back(std::move(file));
  }
  return actions;
}

}  // namespace velmora::hosts
