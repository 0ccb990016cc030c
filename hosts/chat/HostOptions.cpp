/*
 * Turns the command line into Options and raises UsageError at the first thing it cannot accept.
 * parseOptions() walks the arguments once, and options that take a value consume the following
 * argument as well. checkUsers() holds the rules for names on its own, so that a list from
 * elsewhere can be held to the same ones.
 */
#include "hosts/chat/HostOptions.h"

#include <algorithm>
#include <cctype>

#include "hosts/chat/HostClock.h"
#include "platform/Text.h"

namespace velmora::hosts::chat {
namespace {

// Each participant gets a drive letter of its own, from E: on, and Z: is the whole disk.
constexpr std::size_t kMaxUsers = 20;

std::vector<std::string> splitNames(const std::string& sList) {
  std::vector<std::string> names;
  std::string sName;
  // The added comma closes the last name. Empty names vanish and blanks are dropped even inside a
  // name: "you, con tact,,x" gives "you", "contact" and "x".
  for (const char c : sList + ",") {
    if (c == ',') {
      if (!sName.empty()) names.push_back(sName);
      sName.clear();
    } else if (c != ' ') {
      sName.push_back(c);
    }
  }
  return names;
}

}  // namespace

// The list must not include the program's name, since its first element is already read as an
// option. When an option is repeated, the last value wins.
Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& sOption = arguments[i];
    // Moves i on to the value, so the loop's own step then passes it: for "--pace 50", i goes from
    // 0 to 1 here and to 2 in the loop. sOption still refers to the option itself, which the
    // message needs. The next argument is taken whatever it looks like, even another option.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw UsageError(sOption + " needs a value");
      return arguments[++i];
    };
    if (sOption == "--state") {
      options.sStateFolder = value();
      if (options.sStateFolder.empty()) throw UsageError("--state needs a folder");
    } else if (sOption == "--users") {
      options.users = splitNames(value());
      checkUsers(options.users);
    } else if (sOption == "--script") {
      options.scriptFile = value();
    } else if (sOption == "--demo") {
      options.bDemo = true;
    } else if (sOption == "--sample-share") {
      options.bSampleShare = true;
    } else if (sOption == "--clock") {
      options.clock = parseTimeOfDay(value());
      // Raised here because an empty clock in Options means that none was asked for; a bad time
      // would otherwise pass unnoticed as the system clock.
      if (!options.clock) throw UsageError("--clock takes a time as hh:mm:ss");
    } else if (sOption == "--pace") {
      const std::string& sPace = value();
      // One to six digits and nothing else, so std::stoi below can neither fail nor overflow; the
      // largest value is 999999. A minus sign is refused too.
      if (sPace.empty() || sPace.size() > 6 ||
          !std::all_of(sPace.begin(), sPace.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw UsageError("--pace takes milliseconds");
      }
      options.paceMilliseconds = std::stoi(sPace);
    } else if (sOption == "--help" || sOption == "-h") {
      options.bHelp = true;
    } else if (sOption == "--version") {
      options.bVersion = true;
    } else {
      throw UsageError("unknown option " + sOption);
    }
  }
  // Checked after the loop, so that the order of the two options does not matter.
  if (options.scriptFile && options.bDemo)
    throw UsageError("--script and --demo exclude each other");
  return options;
}

void checkUsers(const std::vector<std::string>& users) {
  if (users.size() < 2) throw UsageError("a conversation needs two users or more");
  if (users.size() > kMaxUsers) throw UsageError("a conversation takes at most 20 users");
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::string& sName = users[i];
    // A name also serves as a folder name below the state folder, so path characters such as "/"
    // and "." are kept out. The lambda takes an unsigned char because isalnum is undefined for
    // negative values.
    if (sName.empty() || sName.size() > 32 ||
        !std::all_of(sName.begin(), sName.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; })) {
      throw UsageError("a user's name is letters, digits, \"_\" and \"-\": " + sName);
    }
    // Comparing with the earlier names only covers each pair once. Names that differ just in case
    // are refused because Conversation::find() ignores case and would return only the first of
    // them.
    for (std::size_t k = 0; k < i; ++k) {
      if (equalsIgnoringAsciiCase(users[k], sName)) throw UsageError("two users named " + sName);
    }
  }
}

const char* usageText() {
  return "usage: velmora-chat [--state DIR] [--users NAME,NAME...] [--clock hh:mm:ss]\n"
         "                    [--sample-share] [--script FILE | --demo] [--pace MS]\n"
         "\n"
         "One conversation between messenger users on this machine, each with their own\n"
         "Velmora plug-in. Without --script it is interactive: type as the user named in the\n"
         "prompt; .help lists the host's commands.\n"
         "\n"
         "  --state DIR       where the users' folders live (default: ./velmora-state);\n"
         "                    DIR/NAME/plugin is NAME's plug-in folder, DIR/NAME/received\n"
         "                    where files sent to NAME arrive; NAME's plug-in sees DIR/NAME\n"
         "                    as drive E: (the first user), F: (the second) and so on\n"
         "  --users A,B,...   who takes part (default: you,contact; a script may name them)\n"
         "  --script FILE     play FILE, print the transcript and exit: 0 when every line\n"
         "                    went as the script says, 1 when not, 2 for a bad script\n"
         "  --demo            build the sample share, play the demonstration, then go on\n"
         "                    interactively\n"
         "  --sample-share    build the sample share in DIR/FIRST-USER/share first\n"
         "  --clock hh:mm:ss  a fixed clock from that time, one second more per line\n"
         "  --pace MS         wait MS milliseconds before each scripted line\n"
         "  --version         the version\n";
}

}  // namespace velmora::hosts::chat
