// velmora-xmpp's one way to the plug-in: the operations of the host contract this host needs,
// with the returned text already turned into what the host must do (chat lines, files to send,
// lines that named no file). Everything else in velmora-xmpp reaches the plug-in through this.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NativePlatform.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace velmora::xmpp {

/// What a plug-in call left for the host to do.
struct PluginReply {
  bool bSucceeded = true;  // false: the call failed; sFailure says why and nothing is sent
  bool bHandled = false;   // the operation's Boolean result
  bool bAnswered = false;  // the call left a text to send
  Text sFailure;
  std::vector<Text> messages;      // chat lines, in order, without line ends
  std::vector<std::string> files;  // native paths of the files "#/dropfile " lines name
  std::vector<Text> problems;      // "#/dropfile " lines whose path names no native file
};

/// The conversation a call belongs to: one identity per contact, never dereferenced.
using ConversationId = const void*;

class PluginLink {
 public:
  virtual ~PluginLink() = default;

  /// The published plug-in name and its published commands ("caption: /command").
  virtual Text pluginName() const = 0;
  virtual std::vector<Text> publishedCommands() const = 0;

  /// A typed line that begins with "/": ParseCommand with the command word and the argument.
  /// Empty for a line that is no command.
  virtual std::optional<PluginReply> typeCommand(TextView sLine, ConversationId conversation) = 0;
  /// A chat text from a sender: a notify message goes to ReceiveNotify with the sender's
  /// identity. Empty for any other text.
  virtual std::optional<PluginReply> receiveNotify(TextView sText, TextView sSender,
                                                   ConversationId conversation) = 0;
  /// A plain "!" command from a sender ("!dir", "!get NAME"...): the serving plug-in's own
  /// ParseCommand builds the request and its ReceiveNotify answers it from the sender's
  /// identity; "!help" and unknown words are answered by the host. Empty for a text that is no
  /// "!" command.
  virtual std::optional<PluginReply> receivePlainCommand(TextView sText, TextView sSender,
                                                         ConversationId conversation) = 0;
};

/// Creates the plug-in object on the services and starts it (Initialize and the published
/// information). Raises std::runtime_error when it cannot.
std::unique_ptr<PluginLink> makePluginLink(std::shared_ptr<platform::Services> services,
                                           platform::NativeOptions options);

}  // namespace velmora::xmpp
