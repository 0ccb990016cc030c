/*
 * Creates a participant's folders and the options its plug-in runs with; the participant object
 * then keeps that place and owns the plug-in.
 */
#include "hosts/chat/Participant.h"

namespace velmora::hosts {

ParticipantPlace placeUnder(const std::filesystem::path& stateFolder,
                            const std::string& sShownStateFolder, const std::string& sName,
                            char cDrive) {
  ParticipantPlace place;
  place.sName = sName;
  // Made absolute so that the folders do not depend on the current directory later; the shown
  // paths below keep the state folder as the user spelled it.
  const std::filesystem::path home = std::filesystem::absolute(stateFolder / sName);
  place.pluginFolder = home / "plugin";
  place.receivedFolder = home / "received";
  std::filesystem::create_directories(place.pluginFolder);
  std::filesystem::create_directories(place.receivedFolder);
  place.sShownPluginFolder = sShownStateFolder + "/" + sName + "/plugin";
  place.sShownReceivedFolder = sShownStateFolder + "/" + sName + "/received";
  place.options.driveFolders[cDrive] = home.lexically_normal().string();
  // The drive mapping has to be in the options before this call, because dosPathOf works from
  // them.
  place.options.sOwnFolder = platform::dosPathOf(place.options, place.pluginFolder.string());
  return place;
}

Participant::Participant(ParticipantPlace place, std::unique_ptr<HostedPlugin> plugin)
    : m_place(std::move(place)), m_plugin(std::move(plugin)) {}

}  // namespace velmora::hosts
