// The one plug-in adapter every stand-in host stands on: velmora-chat, velmora-irc,
// velmora-xmpp and any host written later use it, and nothing else, to reach the plug-in. It
//   - creates the plug-in object by its programmatic identifier (plugin::kProgId) on the
//     platform's server, with the host's notices, window surface and clock put in front;
//   - calls the host operations only by name, in the order the plug-in expects: start()
//     (Initialize, GetPublishInfo, GetPublishCommandInfo and GetPublishTagInfo for each index),
//     then any number of typeCommand / receiveChat / parseCommand / receiveNotify, then
//     Uninitialize when the adapter goes;
//   - reads a typed line by the one rule in TypedLine.h (a command word is "/" and at least one
//     character up to the first blank; "/" alone and "/ x" are chat) and a chat text by the
//     notify-message rule of session/ (TAB and a five-character code);
//   - turns a returned text into what the host must do (actionsFor): chat lines to send and the
//     files that "#/dropfile " lines name, resolved through the plug-in's own drive mapping;
//   - maps each call's result: handled or not, the in/out text it wrote, a failed call's
//     number and description;
//   - keeps the root the plug-in loaded at its last switch-on, so that a plain client can be
//     shown folders from the share's top (PlainAnswer.h).
// The plain commands of contacts who have no plug-in ("!dir" and so on) are PlainCommands.h's,
// on top of this. A host adds only its transport: how a line reaches the other side, how a
// file travels, and who the sender is (the identity it passes as sContactName must stay the
// same for one person through a session and differ between people).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "hosts/common/PluginFactory.h"
#include "hosts/common/TypedLine.h"
#include "platform/NativePlatform.h"
#include "plugin/Automation.h"

namespace velmora::hosts {

/// The outcome of one of the host's calls.
struct CallOutcome {
  bool bSucceeded = true;
  bool bHandled = false;  // the operation's Boolean result
  /// The in/out text the call returned (sResult, sTextToSend); empty when it wrote none.
  Text sText;
  std::int32_t nErrorNumber = 0;
  Text sErrorDescription;

  /// "error <number>: <description>", for a failed call.
  Text failureText() const;
};

struct PublishedCommand {
  Text sName;   // caption
  Text sValue;  // the command text it stands for, without a leading "/"
};

struct PublishInfo {
  Text sPluginName;
  std::vector<PublishedCommand> commands;
};

class HostedPlugin {
 public:
  /// Creates the plug-in object by plugin::kProgId for a plug-in folder and the drive mapping
  /// it sees, with the host's user interface. Raises an Error when no object can be made.
  static std::unique_ptr<HostedPlugin> create(const std::filesystem::path& pluginFolder,
                                              platform::NativeOptions options, PluginUi ui);
  /// Over an object made elsewhere (a test's scripted object); its notices are its own.
  HostedPlugin(std::unique_ptr<plugin::AutomationObject> object, platform::NativeOptions options);
  /// Calls Uninitialize once start() succeeded, then releases the object.
  ~HostedPlugin();
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  /// The plug-in's services: its own folder as a DOS path and the drive letters it sees.
  const platform::NativeOptions& options() const { return m_options; }

  /// Initialize, then the publish calls. On success info holds the name and the commands;
  /// sOperation names the call that failed otherwise.
  CallOutcome start(TextView sUserEmail, plugin::ObjectRef oMessenger, PublishInfo& info,
                    std::string& sOperation);
  /// Uninitialize now rather than when the adapter goes.
  CallOutcome finish();

  /// A typed line that begins with a command word goes to ParseCommand; nothing for a line that
  /// is chat.
  std::optional<CallOutcome> typeCommand(TextView sLine, plugin::ObjectRef oConversation);
  /// A chat text that is a notify message goes to ReceiveNotify from sContactName; nothing for
  /// any other text.
  std::optional<CallOutcome> receiveChat(TextView sText, TextView sContactName,
                                         plugin::ObjectRef oConversation);

  CallOutcome parseCommand(const Text& sCommand, const Text& sCommandArg,
                           plugin::ObjectRef oConversation);
  CallOutcome receiveNotify(const Text& sNotifyCode, const Text& sText, const Text& sContactName,
                            plugin::ObjectRef oConversation);

  /// ParseCommand for a command the host makes on a contact's behalf: a notice the plug-in
  /// shows meanwhile is meant for the local user about the local plug-in, so it is held back
  /// rather than shown, and bNoticeHeld says that there was one.
  CallOutcome parseCommandForContact(const Text& sCommand, const Text& sCommandArg,
                                     plugin::ObjectRef oConversation, bool& bNoticeHeld);

  /// What the host does with a returned text; the file paths resolve through options().
  HostActions actionsFor(TextView sReply) const { return hosts::actionsFor(sReply, m_options); }

  /// The root the plug-in serves (a DOS path): read from its settings file after each switch-on
  /// the host asked for ("/xdorvo on"), the one time the plug-in loads it, so a root stored
  /// since without a switch-on is not taken for it. Nothing before the first switch-on, or
  /// when the file could not be read.
  const std::optional<Text>& servedRoot() const { return m_servedRoot; }

 private:
  struct NoticeHold {
    bool bHolding = false;
    bool bHeld = false;
  };

  CallOutcome call(TextView sOperation, std::vector<plugin::Variant>& args);
  CallOutcome publish(PublishInfo& info);

  std::unique_ptr<plugin::AutomationObject> m_object;
  platform::NativeOptions m_options;
  std::shared_ptr<NoticeHold> m_hold;  // shared with the notice hook of the object's services
  bool m_bStarted = false;
  std::optional<Text> m_servedRoot;
};

}  // namespace velmora::hosts
