// The host's side of the plug-in contract, the part every stand-in host shares: it creates the
// one plug-in object by its programmatic identifier, calls the host operations only by name in
// the order the plug-in expects, hands typed command lines to ParseCommand and notify messages
// to ReceiveNotify, and turns a returned text into what the host must do with it: chat lines to
// send and the files that "#/dropfile " lines name. It knows nothing of the network.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NativePlatform.h"
#include "plugin/Automation.h"

namespace velmora::hosts {

struct PublishedCommand {
  Text sName;
  Text sValue;
};

/// The outcome of ParseCommand or ReceiveNotify.
struct PluginCall {
  bool bSucceeded = true;  // false: the call failed; sFailure says why and nothing is sent
  bool bHandled = false;   // the operation's Boolean result
  Text sReply;             // sResult or sTextToSend as the call left it
  Text sFailure;           // "error <number>: <description>"
};

/// What the host does with a returned text, in the order the text gives.
struct HostActions {
  std::vector<Text> messages;      // lines to send into the conversation, without line ends
  std::vector<std::string> files;  // native paths of the files that "#/dropfile " lines name
  std::vector<Text> problems;      // "#/dropfile " lines whose path names no native file
};

class PluginHost {
 public:
  /// Creates the object "Project1.Velmora" on the services and calls Initialize,
  /// GetPublishInfo, GetPublishCommandInfo and GetPublishTagInfo. Raises std::runtime_error when
  /// the object cannot be made or Initialize fails.
  PluginHost(std::shared_ptr<platform::Services> services, platform::NativeOptions options);
  /// Calls Uninitialize and releases the object.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const Text& pluginName() const { return m_sPluginName; }
  const std::vector<PublishedCommand>& commands() const { return m_commands; }

  /// A typed line that begins with a command word ("/word", then a blank and the argument) goes
  /// to ParseCommand; empty for a line that is no command.
  std::optional<PluginCall> typeCommand(TextView sLine, plugin::ObjectRef oConversation);
  /// A chat text that is a notify message (TAB and a five-character code) goes to ReceiveNotify
  /// with the sender's identity; empty for any other text.
  std::optional<PluginCall> receiveChat(TextView sText, TextView sContactName,
                                        plugin::ObjectRef oConversation);

  /// Splits a returned text at its line ends into chat lines and "#/dropfile " lines, resolving
  /// the DOS paths of the latter through the host's drive mapping.
  HostActions actionsFor(TextView sReply) const;

 private:
  PluginCall call(TextView sOperation, std::vector<plugin::Variant>& args, std::size_t nReplyArg);

  std::unique_ptr<plugin::AutomationObject> m_object;
  platform::NativeOptions m_options;
  Text m_sPluginName;
  std::vector<PublishedCommand> m_commands;
};

/// "#/dropfile " and the rest of the line: the path of a file for the host to send.
std::optional<Text> dropFilePath(TextView sLine);

}  // namespace velmora::hosts
