/*
 * Builds the help text once, on the first call, by joining a fixed table of lines; later calls
 * return a reference to the same string.
 */
#include "commands/HelpText.h"

#include <array>

namespace velmora::commands {

const Text& helpText() {
  static const Text sText = [] {
    // Neighbouring literals without a comma between them form one line, as in the "Get" entry. A
    // comma lost elsewhere would still compile: two lines would merge, and the fixed size would
    // leave an empty entry at the end.
    static constexpr std::array<TextView, 18> kLines{
        u"Actions are performed by <MainCommand> <SubCommand> <argument>",
        u"",
        u"For /xdorvo: ",
        u"'On' - Turns velmora on",
        u"'SetDir' - Sets the root directory for your velmora",
        u"'Status' - Shows the status of the local server",
        u"'ForceEnd' - Forces the session to end",
        u"'Off' - Turns velmora off",
        u"",
        u"For /xclient: ",
        u"'Status' - Shows the status of the remote server",
        u"'Get <Argument>' - Requests a file to be send where the argument is the name of the "
        u"file in the current directory",
        u"'Dir' - Lists the contents of the current directory",
        u"'Cd <argument>' - Changes the directory where the argument is a subfolder of the "
        u"current folder (.. is used to go up a directory)",
        u"",
        u"Notes:",
        u"You must keep your MSN nickname the same during a session",
        u"Directories are enclosed in [], if a directory has too many files/subdirectories, the "
        u"list will be transferred to the user as a file.",
    };
    Text s;
    for (std::size_t i = 0; i < kLines.size(); ++i) {
      // The separator goes before each line but the first, so 18 lines get 17 of them.
      if (i > 0) s += kCrLf;
      s += kLines[i];
    }
    return s;
  }();
  return sText;
}

}  // namespace velmora::commands
