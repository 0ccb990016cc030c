// The host's console, shared by three threads: the network's, the plug-in's and the reader of
// standard input. Output goes out one whole line at a time; a progress bar is redrawn in place
// on a terminal. Input lines go to the host, except while the plug-in shows a modal notice or
// its configuration window: then the next line typed answers that.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace velmora::hosts {

class Console {
 public:
  Console(std::ostream& output, bool bTerminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Prints one line.
  void print(std::string_view sLine);
  /// Shows the state of a transfer: redrawn in place on a terminal, a line otherwise.
  void progress(std::string_view sBar, bool bFinal);

  /// The streams for the plug-in's console notices and configuration window.
  std::ostream& modalOutput() { return m_modalOutput; }
  std::istream& modalInput() { return m_modalInput; }

  /// A line read from standard input: true when a waiting notice or window took it.
  bool offerToModal(const std::string& sLine);
  /// Standard input has ended: a notice waiting now or later is answered with end of input.
  void endOfInput();
  /// Reads input to its end, a line at a time: a line answers a notice or window the plug-in
  /// is showing, or else goes to toHost; then endOfInput(). Meant for a thread of its own.
  void readInput(std::istream& input, const std::function<void(std::string)>& toHost);

 private:
  class OutputBuffer final : public std::streambuf {
   public:
    explicit OutputBuffer(Console& console) : m_console(console) {}

   protected:
    int overflow(int c) override;
    int sync() override;

   private:
    Console& m_console;
    std::string m_sPending;
  };

  class InputBuffer final : public std::streambuf {
   public:
    explicit InputBuffer(Console& console) : m_console(console) {}

   protected:
    int underflow() override;

   private:
    Console& m_console;
    std::string m_sLine;
  };

  void writeRaw(std::string_view sText);
  std::optional<std::string> waitForModalLine();

  std::mutex m_outputMutex;
  std::ostream& m_output;
  bool m_bTerminal;
  bool m_bBarShown = false;

  std::mutex m_inputMutex;
  std::condition_variable m_inputReady;
  bool m_bModalWaiting = false;
  bool m_bInputEnded = false;
  std::deque<std::string> m_modalLines;

  OutputBuffer m_outputBuffer{*this};
  InputBuffer m_inputBuffer{*this};
  std::ostream m_modalOutput{&m_outputBuffer};
  std::istream m_modalInput{&m_inputBuffer};
};

/// Text from the network made safe to print: control characters (IRC colours and formatting
/// included) and terminal escapes are left out, a TAB shows as a blank, malformed UTF-8 as
/// U+FFFD.
std::string printable(std::string_view sUtf8);

}  // namespace velmora::hosts
