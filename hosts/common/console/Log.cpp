/*
 * Filters events by level, renders an event as one escaped line and passes it to a sink.
 * Log::write holds the mutex through the check, the formatting and the sink call, so the lines of
 * one log reach its sink one after another. Callers escape outside values first with escapeForLog
 * or quoteForLog; appendEscaped does the work for these and for the finished line.
 */
#include "hosts/common/console/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/Text.h"

namespace velmora::hosts {
namespace {

constexpr std::size_t kMaxQuoted = 512;

constexpr std::array<std::pair<LogLevel, std::string_view>, 5> kLevelNames = {{
    {LogLevel::Error, "error"},
    {LogLevel::Warning, "warning"},
    {LogLevel::Notice, "notice"},
    {LogLevel::Info, "info"},
    {LogLevel::Debug, "debug"},
}};

// All three escape control characters and broken UTF-8. They differ in the rest: LineBreaksOnly
// leaves backslash and quote alone, Text escapes the backslash, Quoted escapes both.
enum class Escape { LineBreaksOnly, Text, Quoted };

void appendHexByte(std::string& sOut, unsigned char c) {
  constexpr char kDigits[] = "0123456789abcdef";
  sOut += "\\x";
  // The high four bits come first: 0x1B gives 1 and 11, written as \x1b.
  sOut += kDigits[c >> 4];
  sOut += kDigits[c & 0xF];
}

// One pass over the bytes: what may stay is copied, what could break or fake a line is
// written as an escape. Only Text and Quoted escape the backslash, so that a line built of
// quoted values is left as it is when it is written.
void appendEscaped(std::string& sOut, std::string_view sText, Escape escape) {
  // The loop has no step of its own, since decoding moves i past the character it read.
  for (std::size_t i = 0; i < sText.size();) {
    const std::size_t nStart = i;
    const std::optional<char32_t> character = decodeUtf8Sequence(sText, i);
    if (!character) {
      appendHexByte(sOut, static_cast<unsigned char>(sText[nStart]));
      // After a failed decode one byte is escaped and reading resumes at the next, so a stray byte
      // does not swallow the valid text behind it.
      i = nStart + 1;
      continue;
    }
    const char32_t c = *character;
    if (c == U'\n') {
      sOut += "\\n";
    } else if (c == U'\r') {
      sOut += "\\r";
    } else if (c == U'\t') {
      sOut += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      appendHexByte(sOut, static_cast<unsigned char>(c));
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      // The largest value here is 0x2029, so the escape takes six characters and the closing null,
      // which fits in eight.
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      sOut += code;
    } else if ((c == U'\\' && escape != Escape::LineBreaksOnly) ||
               (c == U'"' && escape == Escape::Quoted)) {
      sOut += '\\';
      sOut += static_cast<char>(c);
    } else {
      sOut.append(sText.substr(nStart, i - nStart));
    }
  }
}

}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view sName) {
  for (const auto& [level, sLevelName] : kLevelNames) {
    if (sName == sLevelName) return level;
  }
  return std::nullopt;
}

std::string_view logLevelName(LogLevel level) {
  for (const auto& [candidate, sLevelName] : kLevelNames) {
    if (candidate == level) return sLevelName;
  }
  // Reached for a value outside the table, such as a number cast to LogLevel.
  return "info";
}

std::string logLevelUsage() {
  return "  --log-level LEVEL        log error, warning, notice, info (default) or debug and what\n"
         "                           is above it; contacts' requests and transfers are notices\n";
}

LogForm logFormOf(int nFd, const char* pJournalStream) {
  if (!pJournalStream) return LogForm::Plain;
  std::uintmax_t nDevice = 0;
  std::uintmax_t nInode = 0;
  char cEnd = 0;
  // A result of 2 means two numbers and nothing behind them. "8:1234x" also fills cEnd and gives
  // 3, so it is refused.
  if (std::sscanf(pJournalStream, "%" SCNuMAX ":%" SCNuMAX "%c", &nDevice, &nInode, &cEnd) != 2) {
    return LogForm::Plain;
  }
  struct stat info {};
  if (::fstat(nFd, &info) != 0) return LogForm::Plain;
  // An inode number is unique only within its device, so both must match.
  return static_cast<std::uintmax_t>(info.st_dev) == nDevice &&
                 static_cast<std::uintmax_t>(info.st_ino) == nInode
             ? LogForm::Journal
             : LogForm::Plain;
}

std::string formatLogLine(LogForm form, LogLevel level, std::string_view sEvent,
                          std::chrono::system_clock::time_point when) {
  std::string sLine;
  if (form == LogForm::Journal) {
    sLine = "<" + std::to_string(static_cast<int>(level)) + ">";
  } else {
    const auto sinceEpoch = when.time_since_epoch();
    const std::time_t nSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    // The remainder is the part below a second: 1500 ms after the epoch gives 1 second and 500,
    // stamped 1970-01-01T00:00:01.500Z.
    const auto nMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&nSeconds, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(nMillis));
    sLine = stamp;
    sLine += logLevelName(level);
    sLine += ' ';
  }
  // Runs over the whole event, so the line break added next is the only real one in the line.
  appendEscaped(sLine, sEvent, Escape::LineBreaksOnly);
  sLine += '\n';
  return sLine;
}

std::string escapeForLog(std::string_view sText) {
  std::string sOut;
  appendEscaped(sOut, sText, Escape::Text);
  return sOut;
}

std::string quoteForLog(std::string_view sText) {
  std::string sOut = "\"";
  if (sText.size() <= kMaxQuoted) {
    appendEscaped(sOut, sText, Escape::Quoted);
  } else {
    // Cut at the start of a character, so the cut leaves no broken sequence behind.
    std::size_t nCut = kMaxQuoted;
    while (nCut > 0 && (static_cast<unsigned char>(sText[nCut]) & 0xC0) == 0x80) --nCut;
    // The limit counts bytes before escaping, so the quoted text can come out longer. If byte 512
    // continues a character that began at 511, the cut falls at 511 and that character is left out
    // whole.
    appendEscaped(sOut, sText.substr(0, nCut), Escape::Quoted);
    sOut += "...[" + std::to_string(sText.size()) + " bytes]";
  }
  sOut += '"';
  return sOut;
}

Log::Log(LogLevel threshold, LogForm form, Sink sink, Clock clock)
    : m_threshold(threshold), m_form(form), m_sink(std::move(sink)), m_clock(std::move(clock)) {}

Log Log::toStandardError(LogLevel threshold) {
  return Log(threshold, logFormOf(STDERR_FILENO, std::getenv("JOURNAL_STREAM")),
             [](std::string_view sLine) {
               // One write for the whole line where the stream takes it, so that lines from
               // several threads or processes never interleave; a short write goes on.
               while (!sLine.empty()) {
                 const ssize_t nWritten = ::write(STDERR_FILENO, sLine.data(), sLine.size());
                 // A signal interrupted the call before anything was written, so the same bytes
                 // are tried again.
                 if (nWritten < 0 && errno == EINTR) continue;
                 // On any other failure the rest of the line is dropped, so a closed or full
                 // stream does not hold the host in this loop.
                 if (nWritten <= 0) return;
                 sLine.remove_prefix(static_cast<std::size_t>(nWritten));
               }
             });
}

bool Log::keeps(LogLevel level) const {
  std::lock_guard lock(m_mutex);
  // A lower number is more severe. With the threshold at Notice (5), Warning (4) is kept and Info
  // (6) is not.
  return static_cast<int>(level) <= static_cast<int>(m_threshold);
}

void Log::setThreshold(LogLevel threshold) {
  std::lock_guard lock(m_mutex);
  m_threshold = threshold;
}

void Log::write(LogLevel level, std::string_view sEvent) {
  std::lock_guard lock(m_mutex);
  // The comparison is repeated here because calling keeps would lock the mutex a second time,
  // which std::mutex does not allow. For the same reason a sink must not write to its own log.
  if (static_cast<int>(level) > static_cast<int>(m_threshold)) return;
  m_sink(formatLogLine(m_form, level, sEvent, m_clock()));
}

}  // namespace velmora::hosts
