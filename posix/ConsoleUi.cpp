/*
 * Runs two blocking dialogs over a pair of text streams: a boxed notice that reads one line, and a
 * form driven by typed commands. For the form, showModal draws the model, then trims each line
 * read and passes it to handle, which turns it into calls on the model and redraws after a change
 * of place. The loop watches m_bShown alone, so a command ends the dialog only if hide() is called
 * while it is handled.
 */
#include "posix/ConsoleUi.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/PathRules.h"

namespace velmora::posix {
namespace {

constexpr std::string_view kNoticeTitle = "MSN Messenger Velmora";

// Text lines as the console shows them, CR LF or LF separated.
std::vector<std::string> linesOf(const Text& sText) {
  // Carriage returns are dropped wherever they stand. The last line is stored after the loop, so
  // "a\r\nb" gives two lines, a closing newline adds an empty one, and empty text still gives one.
  std::vector<std::string> lines;
  std::string sLine;
  for (const char c : toUtf8(sText)) {
    if (c == '\n') {
      lines.push_back(sLine);
      sLine.clear();
    } else if (c != '\r') {
      sLine.push_back(c);
    }
  }
  lines.push_back(sLine);
  return lines;
}

// Columns a UTF-8 line takes: one per code point.
std::size_t columnsOf(const std::string& sLine) {
  // Bytes of the form 10xxxxxx continue a code point and are skipped: "é" is C3 A9, and A9 & C0 is
  // 80, so it counts once.
  return static_cast<std::size_t>(std::count_if(sLine.begin(), sLine.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string trimmed(const std::string& s) {
  const auto nBegin = s.find_first_not_of(" \t\r");
  // A blank line must leave here, since substr at npos would throw std::out_of_range.
  if (nBegin == std::string::npos) return {};
  return s.substr(nBegin, s.find_last_not_of(" \t\r") - nBegin + 1);
}

class ConsoleFormSurface final : public platform::FormSurface {
 public:
  ConsoleFormSurface(std::istream& input, std::ostream& output)
      : m_input(input), m_output(output) {}

  void removeCloseItem() override {}  // the console window has no system menu to close it by
  void setNormalState() override {}
  void hide() override { m_bShown = false; }
  void refresh() override {}

  void showModal(platform::FormModel& model) override {
    m_bShown = true;
    draw(model);
    while (m_bShown) {
      m_output << "config> " << std::flush;
      std::string sLine;
      // Without this exit the loop would spin on an ended stream. The Error is raised outside
      // handle, whose catch would swallow it.
      if (!std::getline(m_input, sLine)) {
        m_bShown = false;
        m_output << "\n";
        throw Error(ErrorNumber::InputPastEnd,
                    u"the configuration window got no answer before \"Set Directory\"");
      }
      handle(model, trimmed(sLine));
    }
  }

 private:
  void draw(platform::FormModel& model) {
    m_output << "+-- Velmora Configuration --\n"
             << "| " << toUtf8(model.labelText()) << "\n"
             << "| Drive: " << toUtf8(model.drive()) << "   (drives:";
    for (const Text& sDrive : model.drives()) m_output << " " << toUtf8(sDrive);
    m_output << ")\n| Directory: " << toUtf8(model.directoryPath()) << "\n";
    const std::size_t nCount = model.subdirectoryCount();
    for (std::size_t i = 0; i < nCount; ++i) {
      m_output << "|   " << (i + 1) << ". [" << toUtf8(model.subdirectoryName(i)) << "]\n";
    }
    if (nCount == 0) m_output << "|   (no subdirectories)\n";
    m_output << "+-- N: open entry N   ..: go up   drive X: pick drive X   set: Set Directory\n";
  }

  void handle(platform::FormModel& model, const std::string& sCommand) {
    try {
      if (sCommand == "set") {
        model.pressSetDirectory();
        return;
      }
      if (sCommand == "..") {
        model.openDirectory(
            platform::normalizedDirectory(platform::cutForm(model.directoryPath())));
      } else if (sCommand.rfind("drive ", 0) == 0 && sCommand.size() >= 7) {
        // The command is at least seven characters long, so index 6 exists: "drive E" becomes
        // "E:".
        model.changeDrive(fromUtf8(sCommand.substr(6, 1)) + u":");
      } else if (!sCommand.empty() && std::all_of(sCommand.begin(), sCommand.end(), ::isdigit) &&
                 sCommand.size() < 9) {
        // At most eight digits get here, so stoul cannot overflow. Entries are shown from 1: "3"
        // opens index 2, and "0" is refused.
        const std::size_t nEntry = std::stoul(sCommand);
        if (nEntry < 1 || nEntry > model.subdirectoryCount()) {
          m_output << "No entry " << sCommand << ".\n";
          return;
        }
        model.openDirectory(
            platform::joinPath(model.directoryPath(), model.subdirectoryName(nEntry - 1)));
      } else {
        m_output << "Commands: a number opens that entry, \"..\" goes up, \"drive X\" picks a "
                    "drive, \"set\" presses Set Directory.\n";
        return;
      }
      draw(model);
    } catch (const Error& error) {
      // A refused move costs only this message; the loop then prompts again.
      m_output << "Cannot open that: " << error.what() << "\n";
    }
  }

  std::istream& m_input;
  std::ostream& m_output;
  bool m_bShown = false;
};

}  // namespace

void showConsoleNotice(std::istream& input, std::ostream& output, const Text& sText) {
  const std::vector<std::string> lines = linesOf(sText);
  // The minimum of title plus 4 keeps the subtraction for nTitlePad from wrapping below zero. With
  // the 21-character title and short text, nWidth is 25 and nTitlePad 4, which makes the title
  // row, the text rows and the bottom rule 29 columns each.
  std::size_t nWidth = kNoticeTitle.size() + 4;
  for (const std::string& sLine : lines) nWidth = std::max(nWidth, columnsOf(sLine));
  const std::string sRule(nWidth + 2, '-');
  const std::size_t nTitlePad = nWidth + 2 - kNoticeTitle.size() - 2;
  output << "+-" << kNoticeTitle << " " << std::string(nTitlePad, '-') << "+\n";
  for (const std::string& sLine : lines) {
    output << "| " << sLine << std::string(nWidth - columnsOf(sLine), ' ') << " |\n";
  }
  output << "+" << sRule << "+\n"
         << "  (i) [ OK ] press Enter " << std::flush;
  std::string sIgnored;
  std::getline(input, sIgnored);
  output << "\n";
}

std::unique_ptr<platform::FormSurface> makeConsoleFormSurface(std::istream& input,
                                                              std::ostream& output) {
  return std::make_unique<ConsoleFormSurface>(input, output);
}

}  // namespace velmora::posix
