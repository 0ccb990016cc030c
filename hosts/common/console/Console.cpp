/*
 * Lets several threads share one output stream and one input stream, with a separate mutex for
 * each direction. Output from print, progress and the modal stream buffer meets in writeRaw, which
 * first wipes a bar left on the terminal. Input lines come in through readInput, and offerToModal
 * hands one to a thread blocked in waitForModalLine, or else the host's callback gets it.
 */
#include "hosts/common/console/Console.h"

#include "platform/Text.h"

namespace velmora::hosts {

Console::Console(std::ostream& output, bool bTerminal) : m_output(output), m_bTerminal(bTerminal) {}

// The caller holds m_outputMutex, which also guards m_bBarShown.
void Console::writeRaw(std::string_view sText) {
  if (m_bBarShown) {
    m_output << (m_bTerminal ? "\r\x1b[K" : "\n");
    m_bBarShown = false;
  }
  m_output << sText;
  m_output.flush();
}

void Console::print(std::string_view sLine) {
  const std::lock_guard lock(m_outputMutex);
  writeRaw(std::string(sLine) + "\n");
}

void Console::progress(std::string_view sBar, bool bFinal) {
  const std::lock_guard lock(m_outputMutex);
  if (!m_bTerminal || bFinal) {
    // The newline ends the bar's line and m_bBarShown stays false, so the next output leaves a
    // final bar standing.
    writeRaw(std::string(sBar) + "\n");
    return;
  }
  writeRaw(sBar);
  m_bBarShown = true;
}

bool Console::offerToModal(const std::string& sLine) {
  const std::lock_guard lock(m_inputMutex);
  if (!m_bModalWaiting) return false;
  m_modalLines.push_back(sLine);
  // Cleared here rather than by the woken reader, so a second line typed before that thread runs
  // goes to the host.
  m_bModalWaiting = false;
  m_inputReady.notify_all();
  return true;
}

void Console::endOfInput() {
  const std::lock_guard lock(m_inputMutex);
  m_bInputEnded = true;
  m_inputReady.notify_all();
}

void Console::readInput(std::istream& input, const std::function<void(std::string)>& toHost) {
  std::string sLine;
  while (std::getline(input, sLine)) {
    if (!offerToModal(sLine)) toHost(sLine);
  }
  endOfInput();
}

std::optional<std::string> Console::waitForModalLine() {
  std::unique_lock lock(m_inputMutex);
  m_bModalWaiting = true;
  m_inputReady.wait(lock, [&] { return !m_modalLines.empty() || m_bInputEnded; });
  m_bModalWaiting = false;
  // A line already queued is returned even when input has ended since.
  if (m_modalLines.empty()) return std::nullopt;
  std::string sLine = std::move(m_modalLines.front());
  m_modalLines.pop_front();
  return sLine;
}

int Console::OutputBuffer::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  m_sPending.push_back(static_cast<char>(c));
  // Each line takes the lock by itself, so other threads may print between two lines of one
  // notice.
  if (c == '\n') sync();
  return c;
}

int Console::OutputBuffer::sync() {
  // Flushing with nothing pending must not reach writeRaw, which would wipe a visible bar.
  if (m_sPending.empty()) return 0;
  const std::lock_guard lock(m_console.m_outputMutex);
  m_console.writeRaw(m_sPending);
  m_sPending.clear();
  return 0;
}

int Console::InputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const auto sLine = m_console.waitForModalLine();
  if (!sLine) return traits_type::eof();
  // The get area points into m_sLine, so the member keeps the text alive; the newline makes even
  // an empty answer readable.
  m_sLine = *sLine + "\n";
  setg(m_sLine.data(), m_sLine.data(), m_sLine.data() + m_sLine.size());
  return traits_type::to_int_type(*gptr());
}

std::string printable(std::string_view sUtf8) {
  Text sOut;
  const Text sText = fromUtf8(sUtf8);
  for (std::size_t i = 0; i < sText.size(); ++i) {
    const char16_t c = sText[i];
    if (c == u'\x03') {
      // An IRC colour code: up to two digits, then optionally a comma and up to two digits.
      auto skipDigits = [&] {
        for (int n = 0;
             n < 2 && i + 1 < sText.size() && sText[i + 1] >= u'0' && sText[i + 1] <= u'9'; ++n) {
          ++i;
        }
      };
      skipDigits();
      // The comma belongs to the code only if a digit follows: after \x03, "04,12hi" leaves "hi",
      // but "4,x" leaves ",x".
      if (i + 2 < sText.size() && sText[i + 1] == u',' && sText[i + 2] >= u'0' &&
          sText[i + 2] <= u'9') {
        ++i;
        skipDigits();
      }
    } else if (c == u'\t') {
      sOut.push_back(u' ');
    } else if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
      sOut.push_back(c);
    }
  }
  return toUtf8(sOut);
}

}  // namespace velmora::hosts
