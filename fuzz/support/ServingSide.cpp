/*
 * Plays the serving host against one plug-in object and aborts on the first answer or state that
 * departs from a small model of the session. The constructor switches the server on; each
 * deliver() then sends one message through the by-name call, works out from m_bOpen and m_sOwner
 * whether it had to be handled, checks the answer's wording and moves the model along.
 * checkState() ends every delivery by comparing the plug-in's fields with that model. Names found
 * in answers are joined to the plug-in's current paths and resolved through the share, so links
 * are followed and not just the text compared.
 */
#include "support/ServingSide.h"

#include "platform/PathRules.h"
#include "plugin/Velmora.h"
#include "session/NotifyMessage.h"

namespace velmora::fuzz {
namespace {

// Goes in as the answer argument; finding it there after the call shows that nothing was written.
constexpr TextView kUntouched = u"(as the host passed it)";

// Compares exactly, and kBegin counts too, so deliver() rules it out separately once a session is
// open.
bool isSixCodes(const Text& sCode) {
  namespace code = session::code;
  for (const TextView c :
       {code::kBegin, code::kStatus, code::kDir, code::kCd, code::kGet, code::kEnd}) {
    if (sCode == c) return true;
  }
  return false;
}

// Accepts, for example, "Session ended at 10:00:05", CR LF, "Session lasted for 12 minutes"; the
// view is cut from both ends until only the count is left.
bool isEndedAnswer(TextView s) {
  constexpr TextView kEnded = u"Session ended at ";
  constexpr TextView kLasted = u"\r\nSession lasted for ";
  constexpr TextView kMinutes = u" minutes";
  if (!s.starts_with(kEnded) || s.size() < kEnded.size() + 8) return false;
  if (!isTimeOfDay(s.substr(kEnded.size(), 8))) return false;
  s.remove_prefix(kEnded.size() + 8);
  if (!s.starts_with(kLasted) || !s.ends_with(kMinutes)) return false;
  // If prefix and suffix share one blank, as in "for minutes", the length wraps to the largest
  // value and the rest is "minutes", which the digit loop refuses.
  s = s.substr(kLasted.size(), s.size() - kLasted.size() - kMinutes.size());
  // One minus sign may lead, so "-12" passes, while "--12" fails at the digits.
  if (!s.empty() && s[0] == u'-') s.remove_prefix(1);
  // "0" passes; "07", a lone "-" and an empty count do not.
  if (s.empty() || (s[0] == u'0' && s.size() > 1)) return false;
  for (const char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

// m_plugin refers into *m_object, so m_object must stay declared before it in the class.
ServingSide::ServingSide()
    : m_share(FuzzShare::instance()),
      m_object(m_share.makeObject()),
      m_plugin(static_cast<plugin::PortableVelmora&>(*m_object)) {
  // The share serves the whole process and its settings file can be rewritten, so it is put back
  // before the command runs; checkState() later expects that root.
  m_share.resetSettings();
  std::vector<plugin::Variant> args{u"/xdorvo", u"on", plugin::ObjectRef{}, u""};
  const plugin::CallResult result = m_object->invoke(u"ParseCommand", args);
  require(result.bSucceeded && m_plugin.plugin().serverOn(), "the server switches on",
          result.sErrorDescription);
}

void ServingSide::deliver(const Text& sCode, const Text& sText, const Text& sContact) {
  std::vector<plugin::Variant> args{sCode, sText, sContact, plugin::ObjectRef{}, Text(kUntouched)};
  const plugin::CallResult result = m_object->invoke(u"ReceiveNotify", args);
  require(result.bSucceeded, "a notify message never fails the host's call",
          sCode + u" " + sText + u": " + result.sErrorDescription);
  // The argument array can be written to by the call: index 4 takes the answer, index 1 must come
  // back as it went in.
  require(args[1] == plugin::Variant(sText), "the request text passed by value stays", sText);
  const bool bHandled = result.result == plugin::Variant(true);
  const Text sAnswer = args[4].text();

  // What the rules say must happen.
  bool bExpectHandled = true;
  if (!m_bOpen) {
    // With no session open only kBegin is handled, and whoever sends it becomes the owner.
    bExpectHandled = sCode == session::code::kBegin;
    if (bExpectHandled) {
      constexpr TextView kBegun = u"Session begun at ";
      require(sAnswer.starts_with(kBegun) && isTimeOfDay(TextView(sAnswer).substr(kBegun.size())),
              "a begun session says when", sAnswer);
      m_bOpen = true;
      m_sOwner = sContact;
    }
  } else if (sContact != m_sOwner) {
    // Turning a contact away still counts as handled, whatever the code, and leaves the model as
    // it was.
    require(sAnswer == u"Sorry, server currently in use", "another contact is turned away",
            sAnswer);
  } else {
    // For the owner, a second kBegin and any unknown code go unhandled.
    bExpectHandled = isSixCodes(sCode) && sCode != session::code::kBegin;
    if (bExpectHandled) checkAnswer(sCode, sAnswer);
    if (sCode == session::code::kEnd) {
      m_bOpen = false;
      // checkState() compares this with the plug-in's contact field, which must therefore be empty
      // after the end.
      m_sOwner.clear();
    }
  }
  require(bHandled == bExpectHandled, "handled exactly when the rules say so", sCode);
  if (!bHandled) require(sAnswer == kUntouched, "an unhandled message writes no answer", sAnswer);
  require(!mentionsPrivateSide(sAnswer), "no answer names the private side", sAnswer);
  checkState();
}

// kBegin has no branch, because deliver() checks that answer itself and never passes the code on.
void ServingSide::checkAnswer(const Text& sCode, const Text& sAnswer) {
  namespace code = session::code;
  if (sCode == code::kStatus) {
    require(sAnswer == u"Server is enabled", "status", sAnswer);
  } else if (sCode == code::kEnd) {
    require(isEndedAnswer(sAnswer), "an ended session says when and how long", sAnswer);
  } else if (sCode == code::kCd) {
    checkChangeDir(sAnswer);
  } else if (sCode == code::kGet) {
    checkFile(sAnswer);
  } else if (sCode == code::kDir) {
    checkListing(sAnswer);
  }
}

void ServingSide::checkChangeDir(const Text& sAnswer) {
  constexpr TextView kBrowsing = u"Currently browsing: ";
  constexpr TextView kMissing = u"Directory does not exist\r\n#Currently browsing: ";
  // Read after the call, so either wording must name the directory where the view stands now, even
  // when the change failed.
  const Text& sCurrent = m_plugin.plugin().Form1().view().directoryPath();
  require(sAnswer == Text(kBrowsing) + sCurrent || sAnswer == Text(kMissing) + sCurrent,
          "a directory change names the current directory", sAnswer);
}

void ServingSide::checkFile(const Text& sAnswer) {
  if (sAnswer == u"Error, file does not exist") return;
  constexpr TextView kDownloading = u"Downloading file '";
  constexpr TextView kDrop = u"'\r\n#/dropfile ";
  // Looks for the whole separator, quote included, so an apostrophe inside a file name does not
  // cut it short.
  const std::size_t nDrop = sAnswer.find(kDrop);
  require(sAnswer.starts_with(kDownloading) && nDrop != Text::npos,
          "a file answer is the download form", sAnswer);
  const Text sName = sAnswer.substr(kDownloading.size(), nDrop - kDownloading.size());
  const Text sPath = sAnswer.substr(nDrop + kDrop.size());
  const browse::DirectoryView& view = m_plugin.plugin().Form1().view();
  // The file list keeps its own path, so the drop is measured against filePath() and not
  // directoryPath().
  require(sPath == platform::joinPath(view.filePath(), sName),
          "the dropped file lies in the file list's directory", sPath);
  require(m_share.resolvesInsideRoot(sPath), "a dropped file lies inside the root", sPath);
}

void ServingSide::checkListing(const Text& sAnswer) {
  if (sAnswer == u"Directory is empty!") return;
  const Text sOverflow = u"Too many files in the directory, sending list...\r\n#/dropfile " +
                         m_share.ownFolder() + u"\\templist.txt";
  if (sAnswer == sOverflow) {
    // The listing file: "[dir]" lines, then file lines, CR LF after each.
    const Text sFile = fromUtf8(m_share.readListingFile());
    // deliver() sees only the answer, which names the list file, so the file's contents need their
    // own check.
    require(!mentionsPrivateSide(sFile), "the listing file names nothing private", sFile);
    // An empty file fails here as well.
    require(sFile.ends_with(kCrLf), "the listing file ends with a line end", sFile);
    std::size_t nStart = 0;
    while (nStart < sFile.size()) {
      const std::size_t nEnd = sFile.find(kCrLf, nStart);
      require(nEnd != Text::npos, "every listing line ends with CR LF", sFile);
      TextView sLine = TextView(sFile).substr(nStart, nEnd - nStart);
      if (sLine.starts_with(u"[") && sLine.ends_with(u"]"))
        sLine = sLine.substr(1, sLine.size() - 2);
      if (!sLine.empty()) checkListedName(sLine);
      nStart = nEnd + kCrLf.size();
    }
    return;
  }
  const std::size_t nBreak = sAnswer.find(kCrLf);
  // 1002 is 1000 characters for both lines together plus the CR LF between them.
  require(nBreak != Text::npos && sAnswer.find(kCrLf, nBreak + 2) == Text::npos &&
              sAnswer.size() <= 1002,
          "a listing is two lines of at most 1000 characters", sAnswer);
  // The names of the share tree hold no brackets, blanks or commas, so the lines split.
  TextView sDirs = TextView(sAnswer).substr(0, nBreak);
  while (!sDirs.empty()) {
    const std::size_t nClose = sDirs.find(u"] ");
    require(sDirs.starts_with(u"[") && nClose != TextView::npos, "subdirectories in brackets",
            sAnswer);
    // In "[Music] " nClose is 6, so five characters from position 1 give the name.
    checkListedName(sDirs.substr(1, nClose - 1));
    sDirs.remove_prefix(nClose + 2);
  }
  TextView sFiles = TextView(sAnswer).substr(nBreak + 2);
  while (!sFiles.empty()) {
    const std::size_t nComma = sFiles.find(u',');
    // Without a comma the count is npos and the rest of the line is the last name; a trailing
    // comma simply ends the loop.
    checkListedName(sFiles.substr(0, nComma));
    sFiles = nComma == TextView::npos ? TextView() : sFiles.substr(nComma + 1);
  }
}

void ServingSide::checkListedName(TextView sName) {
  // A listing gives bare names, so this must run before another message moves the current
  // directory.
  const Text sPath = platform::joinPath(m_plugin.plugin().Form1().view().directoryPath(), sName);
  require(m_share.resolvesInsideRoot(sPath), "a listed name lies inside the root", sPath);
}

void ServingSide::checkState() {
  const plugin::Velmora& velmora = m_plugin.plugin();
  require(velmora.serverOn(), "the server stays on");
  require(velmora.session().bSessionOpen == m_bOpen, "the session is open as the rules say");
  require(velmora.session().sSessionContact == m_sOwner, "the owner is as the rules say",
          velmora.session().sSessionContact);
  require(velmora.rootDir() == m_share.root(), "the root stays", velmora.rootDir());
  plugin::Velmora& mutableVelmora = m_plugin.plugin();
  const browse::DirectoryView& view = mutableVelmora.Form1().view();
  // This check follows links; the next one looks at the text alone, so a path must satisfy both.
  require(m_share.resolvesInsideRoot(view.directoryPath()),
          "the current directory stays inside the root", view.directoryPath());
  require(view.directoryPath().starts_with(m_share.root()),
          "the current directory lies in the root's tree by its text", view.directoryPath());
}

}  // namespace velmora::fuzz
