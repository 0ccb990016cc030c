// One messenger user in a conversation: a name, a place on this machine (the plug-in's own
// folder and the folder where files sent to them arrive) and their own plug-in object, which
// the host reaches only by name through the automation boundary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/NativePlatform.h"
#include "plugin/Automation.h"

namespace velmora::hosts {

/// Where a participant lives on this machine.
struct ParticipantPlace {
  std::string sName;
  std::filesystem::path pluginFolder;    // the plug-in's own folder
  std::filesystem::path receivedFolder;  // where files sent to this participant arrive
  /// How transcripts name the received folder: the state folder as the user gave it, then
  /// "/"-separated parts, so that a transcript reads the same on every system.
  std::string sShownReceivedFolder;
  std::string sShownPluginFolder;
  /// The plug-in's services: its own folder as a DOS path and the drive letters it sees. The
  /// host resolves "#/dropfile " paths through the same mapping.
  platform::NativeOptions options;
};

/// A participant's place under a state folder: <state>/<name>/plugin and <state>/<name>/received,
/// created when missing. On POSIX the plug-in sees <state>/<name> as drive cDrive (so its own
/// folder is, for example, E:\plugin) and the whole file system as Z:.
ParticipantPlace placeUnder(const std::filesystem::path& stateFolder,
                            const std::string& sShownStateFolder, const std::string& sName,
                            char cDrive);

/// The outcome of one of the host's calls.
struct CallOutcome {
  bool bSucceeded = true;
  bool bHandled = false;
  /// The in/out text the call returned (sResult, sTextToSend); empty when it wrote none.
  Text sText;
  std::int32_t nErrorNumber = 0;
  Text sErrorDescription;
};

struct PublishedCommand {
  Text sName;   // caption
  Text sValue;  // the command text it stands for
};

struct PublishInfo {
  Text sPluginName;
  std::vector<PublishedCommand> commands;
};

class Participant {
 public:
  Participant(ParticipantPlace place, std::unique_ptr<plugin::AutomationObject> plugin);

  const std::string& name() const { return m_place.sName; }
  const ParticipantPlace& place() const { return m_place; }

  // The host's calls, in the order the plug-in expects them. The Boolean results become
  // bHandled; a failed call keeps its number and description.
  CallOutcome initialize(plugin::ObjectRef oMessenger);
  /// GetPublishInfo, then GetPublishCommandInfo and GetPublishTagInfo for each published index.
  CallOutcome publish(PublishInfo& info);
  CallOutcome parseCommand(const Text& sCommand, const Text& sCommandArg,
                           plugin::ObjectRef oConversationWnd);
  CallOutcome receiveNotify(const Text& sNotifyCode, const Text& sText, const Text& sContactName,
                            plugin::ObjectRef oConversationWnd);
  CallOutcome uninitialize();

 private:
  CallOutcome call(TextView sOperation, std::vector<plugin::Variant>& args);

  ParticipantPlace m_place;
  std::unique_ptr<plugin::AutomationObject> m_plugin;
};

}  // namespace velmora::hosts
