/*
 * Turns conversation events into time-stamped lines on one output stream, with colours and a
 * progress bar only where the style asks for them. Event methods build a head and a text and pass
 * them to entry(), directly or through note() and problem(); entry() wipes an unfinished bar,
 * splits the text into lines and flushes. m_bBarShown is the state that links the calls:
 * fileProgress() raises it while a bar is incomplete, and clearProgressBar() lowers it.
 */
#include "hosts/chat/ConsoleTranscript.h"

#include <algorithm>
#include <cstdio>

namespace velmora::hosts::chat {
namespace {

constexpr std::string_view kIndent = "         ";  // as wide as "hh:nn:ss "
constexpr std::string_view kNoticeTitle = "MSN Messenger Velmora";
constexpr std::uint64_t kBarThreshold = 1 << 20;  // smaller files arrive before a bar could help
constexpr int kBarWidth = 30;

// Columns a UTF-8 line takes: one per code point.
std::size_t columnsOf(std::string_view sLine) {
  // Skips UTF-8 continuation bytes, those of the form 10xxxxxx: "é" is two bytes but counts once.
  return static_cast<std::size_t>(std::count_if(sLine.begin(), sLine.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string namesOf(const std::vector<const Participant*>& participants) {
  std::string sNames;
  for (const Participant* participant : participants) {
    if (!sNames.empty()) sNames += ", ";
    sNames += participant->name();
  }
  // An empty list still needs a word after the arrow in request().
  return sNames.empty() ? "nobody" : sNames;
}

std::string mebibytes(std::uint64_t nBytes) {
  char buffer[32];
  // 1572864 bytes give "1.5"; even the largest 64-bit count needs only 16 characters.
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(nBytes) / (1 << 20));
  return buffer;
}

}  // namespace

// Returns at least one line, even for empty text, which entry() relies on when it takes front(). A
// final LF yields an empty last line, and every CR is dropped, wherever it stands.
std::vector<std::string> linesOf(TextView sText) {
  std::vector<std::string> lines;
  std::string sLine;
  for (const char c : toUtf8(sText)) {
    if (c == '\n') {
      lines.push_back(std::move(sLine));
      // A moved-from string has no promised contents, so it is emptied before the next line is
      // gathered.
      sLine.clear();
    } else if (c != '\r') {
      sLine.push_back(c);
    }
  }
  lines.push_back(std::move(sLine));
  return lines;
}

std::vector<std::string> noticeBox(TextView sText) {
  const std::vector<std::string> lines = linesOf(sText);
  // The title has 21 characters, so the width is at least 25, which keeps the dash count of the
  // top rule above zero. At 25 every row comes to 29 columns.
  std::size_t nWidth = kNoticeTitle.size() + 4;
  for (const std::string& sLine : lines) nWidth = std::max(nWidth, columnsOf(sLine));
  std::vector<std::string> box;
  // Drawn as the core's console notice draws it, so both modes show the same box.
  box.push_back("+-" + std::string(kNoticeTitle) + " " +
                std::string(nWidth - kNoticeTitle.size(), '-') + "+");
  for (const std::string& sLine : lines) {
    // Padding goes by columns, not bytes, or accented text would push the right edge out of line.
    box.push_back("| " + sLine + std::string(nWidth - columnsOf(sLine), ' ') + " |");
  }
  box.push_back('+' + std::string(nWidth + 2, '-') + '+');
  return box;
}

ConsoleTranscript::ConsoleTranscript(std::ostream& output, const HostClock& clock,
                                     ConsoleStyle style)
    : m_output(output), m_clock(clock), m_style(style) {}

std::string ConsoleTranscript::paint(std::string_view sText, Tone tone) const {
  // Without colour the text passes through unchanged, so no escape codes reach that output.
  if (!m_style.bColour || tone == Tone::Plain) return std::string(sText);
  const char* sCode = "";
  switch (tone) {
    case Tone::Name:
      sCode = "\x1b[1;36m";
      break;
    case Tone::Note:
      sCode = "\x1b[2m";
      break;
    case Tone::Problem:
      sCode = "\x1b[1;31m";
      break;
    case Tone::Request:
      sCode = "\x1b[35m";
      break;
    // Already returned above; listed so that the switch names every tone.
    case Tone::Plain:
      break;
  }
  return sCode + std::string(sText) + "\x1b[0m";
}

void ConsoleTranscript::entry(const std::string& sHead, TextView sText) {
  // Must come before any writing, or the entry would run on from the end of the bar.
  clearProgressBar();
  const std::vector<std::string> lines = linesOf(sText);
  // Only the first line carries the time and the head; the rest are indented to the column after
  // the time.
  m_output << toUtf8(platform::formatTimeOfDay(m_clock.now())) << " " << sHead << lines.front()
           << "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) m_output << kIndent << lines[i] << "\n";
  m_output.flush();
}

void ConsoleTranscript::note(std::string_view sText) {
  entry(paint("* ", Tone::Note), fromUtf8(sText));
}

void ConsoleTranscript::problem(std::string_view sText) {
  entry(paint("! ", Tone::Problem), fromUtf8(sText));
}

void ConsoleTranscript::command(const Participant& who, TextView sLine) {
  entry(paint(who.name(), Tone::Name) + "> ", sLine);
}

void ConsoleTranscript::chat(const Participant& from, TextView sText) {
  entry(paint(from.name(), Tone::Name) + ": ", sText);
}

void ConsoleTranscript::request(const Participant& from, const std::vector<const Participant*>& to,
                                TextView sCode, TextView sText) {
  // Only the sender's name and the bracketed code are painted; the receivers stay plain.
  entry(paint(from.name(), Tone::Name) + " -> " + namesOf(to) + ": " +
            paint('[' + toUtf8(sCode) + ']', Tone::Request) + " ",
        sText);
}

void ConsoleTranscript::unanswered(const Participant& who, TextView sCode) {
  note(who.name() + "'s plug-in did not answer [" + toUtf8(sCode) + "]");
}

void ConsoleTranscript::callFailed(const Participant& who, std::string_view sOperation,
                                   std::int32_t nNumber, TextView sDescription) {
  problem(who.name() + ": " + std::string(sOperation) + " failed with error " +
          std::to_string(nNumber) + ": " + toUtf8(sDescription));
}

void ConsoleTranscript::fileProgress(const Participant& from, const Participant& to,
                                     std::uint64_t nDone, std::uint64_t nTotal) {
  // The threshold also keeps a zero nTotal away from the divisions below.
  if (!m_style.bProgressBar || nTotal < kBarThreshold) return;
  // Rounds down: 1572864 of 4194304 bytes fill 11 of the 30 places and show 37%. nDone must not
  // exceed nTotal, since the count of dots could then go negative before its cast to an unsigned
  // size.
  const int nFilled = static_cast<int>(nDone * kBarWidth / nTotal);
  // The carriage return goes back to the start of the line, so each call draws over the previous
  // bar.
  m_output << "\r" << kIndent << from.name() << " -> " << to.name() << " ["
           << std::string(static_cast<std::size_t>(nFilled), '#')
           << std::string(static_cast<std::size_t>(kBarWidth - nFilled), '.') << "] "
           << (nDone * 100 / nTotal) << "% " << mebibytes(nDone) << " of " << mebibytes(nTotal)
           << " MiB";
  // The finished bar stays on the screen above the line that says where the file went.
  m_bBarShown = nDone < nTotal;
  // A finished bar gets its newline here and leaves the flag down, so the next entry() does not
  // erase it.
  m_output << (m_bBarShown ? "" : "\n") << std::flush;
}

void ConsoleTranscript::clearProgressBar() {
  if (!m_bBarShown) return;
  // Returns to the line's start and erases to its end; written only while a bar stands, so an
  // output without bars never receives it.
  m_output << "\r\x1b[K";
  m_bBarShown = false;
}

void ConsoleTranscript::fileArrived(const Participant& from, const Participant& to,
                                    TextView sDosPath, const Delivery& delivery) {
  note("file " + toUtf8(sDosPath) + " from " + from.name() + " arrived at " + to.name() + ": " +
       delivery.sShownPath + " (" + std::to_string(delivery.nBytes) + " bytes)");
}

void ConsoleTranscript::fileFailed(const Participant& from, const Participant& to,
                                   TextView sDosPath, std::string_view sProblem) {
  problem("file " + toUtf8(sDosPath) + " from " + from.name() + " to " + to.name() +
          " not sent: " + std::string(sProblem));
}

// note() writes the time and clears any bar first; the box then goes straight to the stream,
// indented under that line.
void ConsoleTranscript::notice(const std::string& sWho, TextView sText, bool bAcknowledged) {
  note("notice for " + sWho + ":");
  if (!bAcknowledged) return;  // the platform draws the box and waits for the user
  for (const std::string& sLine : noticeBox(sText)) m_output << kIndent << sLine << "\n";
  m_output << kIndent << "  (i) [ OK ]\n" << std::flush;
}

void ConsoleTranscript::windowOpened(const std::string& sWho, TextView sLabel,
                                     TextView sDirectory) {
  note("configuration window of " + sWho + ": " + toUtf8(sLabel) + " | directory " +
       toUtf8(sDirectory));
}

void ConsoleTranscript::windowStep(const std::string& sWho, std::string_view sAction,
                                   TextView sDirectory) {
  // An empty directory leaves out the arrow, as for the "Set" step, which is reported before the
  // button is pressed.
  note(sWho + "'s window: " + std::string(sAction) +
       (sDirectory.empty() ? std::string() : " -> " + toUtf8(sDirectory)));
}

void ConsoleTranscript::windowStepFailed(const std::string& sWho, std::string_view sAction,
                                         std::string_view sProblem) {
  problem(sWho + "'s window: " + std::string(sAction) + ": " + std::string(sProblem));
}

}  // namespace velmora::hosts::chat
