/*
 * Gives one user a folder pair with a drive mapping, and drives that user's plug-in object through
 * calls by name. placeUnder prepares the place on disk, the Participant takes it over together
 * with the object, and each operation packs its arguments, goes through call() and reads back what
 * the plug-in wrote. The caller makes every call itself, from initialize to uninitialize: neither
 * construction nor destruction makes one.
 */
#include "hosts/common/Participant.h"

namespace velmora::hosts {
namespace {

// The text of a by-reference argument after a call: a call that wrote nothing leaves the
// host's own value, which is an empty text here.
Text textOf(const plugin::Variant& value) {
  return value.kind() == plugin::Variant::Kind::Text ? value.text() : Text();
}

// A value of another kind reads as 0, which publish takes as nothing to list.
std::int32_t integerOf(const plugin::Variant& value) {
  return value.kind() == plugin::Variant::Kind::Integer ? value.integer() : 0;
}

}  // namespace

// With state folder "state", name "ann" and drive E, the folders are state/ann/plugin and
// state/ann/received, E stands for state/ann, and the plug-in folder becomes E:\plugin.
ParticipantPlace placeUnder(const std::filesystem::path& stateFolder,
                            const std::string& sShownStateFolder, const std::string& sName,
                            char cDrive) {
  ParticipantPlace place;
  place.sName = sName;
  // Made absolute so that the paths keep their meaning if the working directory changes later.
  const std::filesystem::path home = std::filesystem::absolute(stateFolder / sName);
  place.pluginFolder = home / "plugin";
  place.receivedFolder = home / "received";
  // Creates missing parents as well and accepts a folder that is already there; any other failure
  // throws, and no place is returned.
  std::filesystem::create_directories(place.pluginFolder);
  std::filesystem::create_directories(place.receivedFolder);
  place.sShownPluginFolder = sShownStateFolder + "/" + sName + "/plugin";
  place.sShownReceivedFolder = sShownStateFolder + "/" + sName + "/received";
  place.options.driveFolders[cDrive] = home.lexically_normal().string();
  // The drive has to be in the mapping by now, since the DOS path is worked out from these
  // options.
  place.options.sOwnFolder = platform::dosPathOf(place.options, place.pluginFolder.string());
  return place;
}

Participant::Participant(ParticipantPlace place, std::unique_ptr<plugin::AutomationObject> plugin)
    : m_place(std::move(place)), m_plugin(std::move(plugin)) {}

CallOutcome Participant::call(TextView sOperation, std::vector<plugin::Variant>& args) {
  const plugin::CallResult result = m_plugin->invoke(sOperation, args);
  CallOutcome outcome;
  outcome.bSucceeded = result.bSucceeded;
  outcome.nErrorNumber = result.nErrorNumber;
  outcome.sErrorDescription = result.sErrorDescription;
  // The kind is checked before the value is read, so a result that is not Boolean counts as not
  // handled.
  outcome.bHandled = result.bSucceeded && result.result.kind() == plugin::Variant::Kind::Boolean &&
                     result.result.boolean();
  return outcome;
}

CallOutcome Participant::initialize(plugin::ObjectRef oMessenger) {
  // The user's address is built from the participant's name, so participants with different names
  // sign in as different users.
  std::vector<plugin::Variant> args{std::int32_t{1}, fromUtf8(name() + "@velmora.invalid"),
                                    oMessenger};
  return call(u"Initialize", args);
}

CallOutcome Participant::publish(PublishInfo& info) {
  std::vector<plugin::Variant> args{Text(), std::int32_t{0}, std::int32_t{0}};
  CallOutcome outcome = call(u"GetPublishInfo", args);
  if (!outcome.bSucceeded) return outcome;
  info.sPluginName = textOf(args[0]);
  const std::int32_t nCommands = integerOf(args[1]);
  const std::int32_t nTags = integerOf(args[2]);
  // Indexes run from 1 up to and including the count: with 2 commands, 1 and 2 are asked for. A
  // failed call returns at once, and the commands already added stay in info.
  for (std::int32_t i = 1; i <= nCommands; ++i) {
    std::vector<plugin::Variant> command{i, Text(), Text(), Text()};
    const CallOutcome commandOutcome = call(u"GetPublishCommandInfo", command);
    if (!commandOutcome.bSucceeded) return commandOutcome;
    info.commands.push_back({textOf(command[1]), textOf(command[2])});
  }
  for (std::int32_t i = 1; i <= nTags; ++i) {
    std::vector<plugin::Variant> tag{i, Text(), Text()};
    const CallOutcome tagOutcome = call(u"GetPublishTagInfo", tag);
    // Tags are asked for but not stored; only a failure among them reaches the caller.
    if (!tagOutcome.bSucceeded) return tagOutcome;
  }
  return outcome;
}

CallOutcome Participant::parseCommand(const Text& sCommand, const Text& sCommandArg,
                                      plugin::ObjectRef oConversationWnd) {
  std::vector<plugin::Variant> args{sCommand, sCommandArg, oConversationWnd, Text()};
  CallOutcome outcome = call(u"ParseCommand", args);
  // The in/out text is the last argument, slot 3 here and slot 4 in receiveNotify, which has one
  // argument more. Both read it whether or not the call succeeded.
  outcome.sText = textOf(args[3]);
  return outcome;
}

CallOutcome Participant::receiveNotify(const Text& sNotifyCode, const Text& sText,
                                       const Text& sContactName,
                                       plugin::ObjectRef oConversationWnd) {
  std::vector<plugin::Variant> args{sNotifyCode, sText, sContactName, oConversationWnd, Text()};
  CallOutcome outcome = call(u"ReceiveNotify", args);
  outcome.sText = textOf(args[4]);
  return outcome;
}

CallOutcome Participant::uninitialize() {
  std::vector<plugin::Variant> args;
  return call(u"Uninitialize", args);
}

}  // namespace velmora::hosts
