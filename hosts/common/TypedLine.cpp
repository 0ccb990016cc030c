#include "hosts/common/TypedLine.h"

namespace velmora::hosts {

std::optional<CommandLine> splitCommandLine(TextView sLine) {
  if (sLine.size() < 2 || sLine[0] != u'/' || sLine[1] == u' ') return std::nullopt;
  const std::size_t nBlank = sLine.find(u' ');
  if (nBlank == TextView::npos) return CommandLine{Text(sLine), Text()};
  return CommandLine{Text(sLine.substr(0, nBlank)), Text(sLine.substr(nBlank + 1))};
}

OutgoingText separateDropFiles(TextView sMessage) {
  OutgoingText text;
  bool bFirstShown = true;
  std::size_t nStart = 0;
  for (;;) {
    const std::size_t nBreak = sMessage.find(u'\n', nStart);
    TextView sLine =
        sMessage.substr(nStart, nBreak == TextView::npos ? TextView::npos : nBreak - nStart);
    if (sLine.ends_with(u'\r')) sLine.remove_suffix(1);
    if (sLine.starts_with(kDropFileMark)) {
      text.dropFiles.emplace_back(sLine.substr(kDropFileMark.size()));
    } else {
      // Shown lines are joined with CR LF, the conversation's own line break.
      if (!bFirstShown) text.sShown += kCrLf;
      text.sShown += sLine;
      bFirstShown = false;
    }
    if (nBreak == TextView::npos) break;
    nStart = nBreak + 1;
  }
  return text;
}

}  // namespace velmora::hosts
