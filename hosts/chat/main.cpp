// velmora-chat: a stand-in for the messenger's add-on host. It holds one conversation between
// two or more messenger users on this machine, each with their own Velmora plug-in object,
// created and called only by name, and carries out for them what a host does: commands,
// chat, notify messages between the plug-ins and file transfers. Interactively one person types
// for every user in turn; a script plays a whole session for tests and demonstrations.
#include <fstream>
#include <iostream>
#include <sstream>

#include "hosts/chat/ChatUi.h"
#include "hosts/chat/ConsoleTranscript.h"
#include "hosts/chat/DemoScript.h"
#include "hosts/chat/HostOptions.h"
#include "hosts/chat/Interactive.h"
#include "hosts/chat/LineReader.h"
#include "hosts/chat/SampleShare.h"
#include "hosts/chat/ScriptPlayer.h"
#include "hosts/chat/Terminal.h"
#include "hosts/common/HostedPlugin.h"
#include "platform/Error.h"

namespace velmora::hosts::chat {
namespace {

// The program's exit statuses: 1 means the script ran but did not go as written, 2 that the
// arguments or the script were refused before anything was set up, and 3 that setting up or
// running raised an error.
enum ExitCode { kSuccess = 0, kScriptFailed = 1, kUsage = 2, kCannotStart = 3 };

// How long a demonstration waits before each line when a person watches it.
constexpr int kDemoPaceMilliseconds = 900;

std::string readWholeFile(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  // Raised as a UsageError so that an unreadable script ends with kUsage and the usage text, like
  // a wrong option.
  if (!file) throw UsageError("cannot read the script " + sPath);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The participants: the script's own, else the command line's, else "you" and "contact".
std::vector<std::string> chooseUsers(const Options& options, const Script* script) {
  if (script && !script->users.empty()) {
    // The lists are compared in order, so "you contact" and "contact you" count as different.
    // Order matters because the first user gets the sample share and drive E and speaks first at
    // the prompt.
    if (!options.users.empty() && options.users != script->users) {
      throw UsageError("--users and the script's @users name different users");
    }
    checkUsers(script->users);
    return script->users;
  }
  if (!options.users.empty()) return options.users;
  return {"you", "contact"};
}

// Owns everything one conversation needs. Members are constructed in the order of their
// declaration, and later ones are given earlier ones: the transcript needs the clock, the
// conversation needs the transcript and the transfer, and the user interface needs all but the
// transfer. Keep that order when adding members. The options are held by reference and must
// outlive the object.
class ChatProgram {
 public:
  ChatProgram(const Options& options, std::vector<std::string> users)
      : m_options(options),
        m_users(std::move(users)),
        m_clock(options.clock ? HostClock::fixedAt(*options.clock) : HostClock()),
        m_transcript(std::cout, m_clock, {outputTakesColour(), outputIsTerminal()}),
        m_conversation(m_transcript, m_transfer),
        m_ui(m_conversation, m_transcript, m_clock) {}

  int run(const Script* script, const std::string& sScriptName) {
    const std::filesystem::path state(m_options.sStateFolder);
    std::filesystem::create_directories(state);
    if (m_options.bSampleShare || m_options.bDemo) {
      // The share goes into the first user's home, the folder that placeUnder maps to that user's
      // drive. It is rebuilt each time, so changes made there in an earlier run are lost.
      buildSampleShare(state / m_users.front() / "share");
    }
    m_transcript.note("velmora-chat: a conversation between " + listOfUsers() + "; state folder " +
                      m_options.sStateFolder);
    join(state);
    // Comes after join, so that all participants have been added by the time the conversation
    // starts.
    m_conversation.start();

    bool bAllWell = true;
    if (script) {
      // A pace from the options wins, even zero. Otherwise the demonstration waits 900 ms a line
      // if the output is a terminal, and in other cases, such as a test with redirected output,
      // there is no wait.
      const auto pace = std::chrono::milliseconds(m_options.paceMilliseconds.value_or(
          m_options.bDemo && outputIsTerminal() ? kDemoPaceMilliseconds : 0));
      ScriptPlayer player(*script, sScriptName, m_conversation, m_clock, std::cerr, pace);
      m_ui.followScript(&player);
      bAllWell = player.play();
      // The player lives only in this block, so the interface must let go of it before the
      // interactive part begins.
      m_ui.followScript(nullptr);
    }
    // A demonstration goes on at the prompt after its script; a plain script ends here. What is
    // typed afterwards does not change bAllWell, so the exit status still tells how the script
    // went.
    if (!script || m_options.bDemo) interact(state);
    m_conversation.finish();
    m_transcript.note("the conversation is over");
    return bAllWell ? kSuccess : kScriptFailed;
  }

 private:
  std::string listOfUsers() const {
    std::string sList;
    for (std::size_t i = 0; i < m_users.size(); ++i) {
      // Gives "a and b" for two users and "a, b and c" for three.
      if (i > 0) sList += i + 1 == m_users.size() ? " and " : ", ";
      sList += m_users[i];
    }
    return sList;
  }

  void join(const std::filesystem::path& state) {
    for (std::size_t i = 0; i < m_users.size(); ++i) {
      // Drive letters follow the order of the users: the first sees its home as E, the second as
      // F, the third as G.
      ParticipantPlace place =
          placeUnder(state, m_options.sStateFolder, m_users[i], static_cast<char>('E' + i));
      // The core's console notice and window talk to the user on the host's own streams.
      place.options.pInput = &std::cin;
      place.options.pOutput = &std::cout;
      // The streams have to be in the options before the plug-in is created from them.
      auto plugin =
          HostedPlugin::create(place.pluginFolder, place.options, m_ui.forParticipant(m_users[i]));
      m_transcript.note(m_users[i] + ": plug-in folder " + place.sShownPluginFolder + " (" +
                        toUtf8(place.options.sOwnFolder) + "), files arrive in " +
                        place.sShownReceivedFolder);
      // The place is moved away here, so the plug-in and the note above must be done with it
      // first. Adding in list order makes a user's index in the conversation equal to that in
      // m_users.
      m_conversation.add(std::make_unique<Participant>(std::move(place), std::move(plugin)));
    }
  }

  void interact(const std::filesystem::path& state) {
    m_transcript.note("type as " + m_users.front() +
                      "; .as NAME speaks as another user, .help lists the host's commands");
    const std::unique_ptr<LineReader> reader = makeLineReader(state / "history");
    InteractiveSession session(m_conversation, m_transcript, *reader, m_clock, outputIsTerminal());
    // Speaker 0 is m_users.front(), the name given in the note above.
    session.run(0);
  }

  const Options& m_options;
  std::vector<std::string> m_users;
  HostClock m_clock;
  ConsoleTranscript m_transcript;
  LocalCopyTransfer m_transfer;
  Conversation m_conversation;
  ChatUi m_ui;
};

// Works in two stages, each with its own handlers. The first only reads and checks, so a wrong
// option or script is reported before any state folder is touched. The second builds the program
// and runs it. The variables stand outside because both stages use them.
int runProgram(const std::vector<std::string>& arguments) {
  Options options;
  std::optional<Script> script;
  std::string sScriptName;
  std::vector<std::string> users;
  try {
    options = parseOptions(arguments);
    // Help and version are answered before a script is opened, so a bad script path does not get
    // in their way.
    if (options.bHelp) {
      std::cout << usageText();
      return kSuccess;
    }
    if (options.bVersion) {
      std::cout << "velmora-chat 1.00\n";
      return kSuccess;
    }
    if (options.scriptFile) {
      // Set before parsing, because the ScriptError handler below prints this name in front of the
      // line number.
      sScriptName = *options.scriptFile;
      script = parseScript(readWholeFile(sScriptName));
    } else if (options.bDemo) {
      sScriptName = "demo.chat";
      script = parseScript(demoScript());
    }
    users = chooseUsers(options, script ? &*script : nullptr);
    // Has to wait for chooseUsers, since a script without @users takes its users from the options
    // or the default pair.
    if (script) checkSpeakers(*script, users);
  } catch (const UsageError& error) {
    std::cerr << "velmora-chat: " << error.what() << "\n" << usageText();
    return kUsage;
  } catch (const ScriptError& error) {
    std::cerr << sScriptName << ":" << error.line() << ": " << error.what() << "\n";
    return kUsage;
  }

  try {
    ChatProgram program(options, std::move(users));
    return program.run(script ? &*script : nullptr, sScriptName);
  } catch (const Error& error) {
    std::cerr << "velmora-chat: cannot start: " << error.what() << "\n";
  } catch (const std::filesystem::filesystem_error& error) {
    // Failures to create the state folders or write the sample share arrive here; like the handler
    // above, this one falls through to kCannotStart.
    std::cerr << "velmora-chat: " << error.what() << "\n";
  }
  return kCannotStart;
}

}  // namespace
}  // namespace velmora::hosts::chat

int main(int argc, char** argv) {
  // Leaves out argv[0], the program's name, so that parseOptions sees only the arguments.
  return velmora::hosts::chat::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}
