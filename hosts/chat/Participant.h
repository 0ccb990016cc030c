// One messenger user in a conversation: a name, a place on this machine (the plug-in's own
// folder and the folder where files sent to them arrive) and their own plug-in, reached
// through the hosts' one adapter.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "hosts/common/HostedPlugin.h"
#include "platform/NativePlatform.h"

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

class Participant {
 public:
  Participant(ParticipantPlace place, std::unique_ptr<HostedPlugin> plugin);

  const std::string& name() const { return m_place.sName; }
  const ParticipantPlace& place() const { return m_place; }
  HostedPlugin& plugin() { return *m_plugin; }

 private:
  ParticipantPlace m_place;
  std::unique_ptr<HostedPlugin> m_plugin;
};

}  // namespace velmora::hosts
