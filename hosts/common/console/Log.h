// The log of a network host: one event a line on standard error, with a level. Under systemd
// (standard error is the journal's stream) a line starts with the syslog priority "<N>", which
// journald turns into the entry's priority and stamps itself; anywhere else (a terminal, a
// file) with the time in UTC and the level's name.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::hosts {

/// The levels, with their syslog priorities; a log keeps its level and all above it.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

/// "error", "warning", "notice", "info", "debug"; nothing for any other text.
std::optional<LogLevel> parseLogLevel(std::string_view sName);
std::string_view logLevelName(LogLevel level);
/// The --log-level line of a host's --help.
std::string logLevelUsage();

enum class LogForm {
  Journal,  // "<5>text"
  Plain,    // "2026-12-26T10:00:06.123Z notice text"
};

/// Journal when pJournalStream ($JOURNAL_STREAM, "DEVICE:INODE") names the very stream that
/// descriptor nFd is; else Plain. A child that inherited the variable but writes elsewhere
/// (a file, a pipe) so keeps its time stamps.
LogForm logFormOf(int nFd, const char* pJournalStream);

/// One event as a line of the form, with its line break.
std::string formatLogLine(LogForm form, LogLevel level, std::string_view sEvent,
                          std::chrono::system_clock::time_point when);

/// Text for a log line: control characters (C0, DEL, C1), the line and paragraph separators,
/// bytes that are not UTF-8, and the backslash itself become escapes (\n, \t, \r, \xNN,
/// \u2028), so that a name from a contact can neither break a line nor fake one.
std::string escapeForLog(std::string_view sText);
/// escapeForLog in double quotes, with the quote escaped too; a text longer than 512 bytes is
/// cut there and says how long it was. For every value from outside in a "key=value" event.
std::string quoteForLog(std::string_view sText);

class Log {
 public:
  using Sink = std::function<void(std::string_view sLine)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  Log(LogLevel threshold, LogForm form, Sink sink, Clock clock = std::chrono::system_clock::now);
  /// The log of a host process: standard error, in the form its stream calls for.
  static Log toStandardError(LogLevel threshold);

  bool keeps(LogLevel level) const;
  void setThreshold(LogLevel threshold);
  /// Writes the event if its level is kept, as one line written at once, from any thread.
  /// Values from outside belong in the event through quoteForLog or escapeForLog; a line
  /// break left in the event is escaped all the same.
  void write(LogLevel level, std::string_view sEvent);

  void error(std::string_view sEvent) { write(LogLevel::Error, sEvent); }
  void warning(std::string_view sEvent) { write(LogLevel::Warning, sEvent); }
  void notice(std::string_view sEvent) { write(LogLevel::Notice, sEvent); }
  void info(std::string_view sEvent) { write(LogLevel::Info, sEvent); }
  void debug(std::string_view sEvent) { write(LogLevel::Debug, sEvent); }

 private:
  mutable std::mutex m_mutex;
  LogLevel m_threshold;
  LogForm m_form;
  Sink m_sink;
  Clock m_clock;
};

}  // namespace velmora::hosts
