/*
 * Turns typed lines, chat texts and ready-made commands into calls by name on one automation
 * object, and each result into a CallOutcome. All calls pass through call(), while their wrappers
 * build the argument list and read back the slots the plug-in may have written. Start comes first
 * and sets the flag that makes the destructor finish the session. A small hold record, shared with
 * the notice hook installed at creation, lets a command run for a contact keep notices from the
 * local user.
 */
#include "hosts/common/HostedPlugin.h"

#include "commands/CommandParser.h"
#include "config/RootStore.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

using plugin::Variant;

// The text of a by-reference argument after a call: a call that wrote nothing leaves the
// host's own value, which is an empty text here.
Text textOf(const Variant& value) {
  return value.kind() == Variant::Kind::Text ? value.text() : Text();
}

// Any other kind counts as 0, so a count the plug-in left as something else makes the publish
// loops ask for nothing.
std::int32_t integerOf(const Variant& value) {
  return value.kind() == Variant::Kind::Integer ? value.integer() : 0;
}

// The root in the plug-in's settings file, read through the same platform services.
std::optional<Text> storedRoot(const platform::NativeOptions& options) {
  // The settings are read afresh on each call. An exception becomes an empty result, so a root
  // that cannot be read does not turn a successful command into a failure.
  try {
    const std::shared_ptr<platform::Services> services = platform::makeNativeServices(options);
    return config::readRootPair(*services).sRootDir;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Text CallOutcome::failureText() const {
  return u"error " + decimal(nErrorNumber) + u": " + sErrorDescription;
}

std::unique_ptr<HostedPlugin> HostedPlugin::create(const std::filesystem::path& pluginFolder,
                                                   platform::NativeOptions options, PluginUi ui) {
  auto hold = std::make_shared<NoticeHold>();
  // The hook owns a share of the hold and the host's own notice function, so it stays valid
  // however long the object keeps it. While holding, a notice is only recorded: neither the host
  // nor the platform shows it. Otherwise the host's function decides, with the platform's notice
  // as its fallback to call, or the platform shows it when the host gave none.
  ui.notice = [hold, hostNotice = std::move(ui.notice)](
                  const Text& sText, const std::function<void()>& platformNotice) {
    if (hold->bHolding) {
      hold->bHeld = true;
      return;
    }
    if (hostNotice) return hostNotice(sText, platformNotice);
    platformNotice();
  };
  // The options are still intact when createPlugin reads them: std::move is only a cast here, and
  // the real move happens in the constructor, after the object has been made.
  auto plugin = std::make_unique<HostedPlugin>(createPlugin(pluginFolder, options, std::move(ui)),
                                               std::move(options));
  // Replaces the hold the constructor made with the one the hook watches; without this,
  // parseCommandForContact would set a flag nobody reads.
  plugin->m_hold = std::move(hold);
  return plugin;
}

HostedPlugin::HostedPlugin(std::unique_ptr<plugin::AutomationObject> object,
                           platform::NativeOptions options)
    : m_object(std::move(object)),
      m_options(std::move(options)),
      m_hold(std::make_shared<NoticeHold>()) {}

HostedPlugin::~HostedPlugin() {
  if (m_bStarted) finish();
}

CallOutcome HostedPlugin::call(TextView sOperation, std::vector<Variant>& args) {
  const plugin::CallResult result = m_object->invoke(sOperation, args);
  CallOutcome outcome;
  outcome.bSucceeded = result.bSucceeded;
  outcome.nErrorNumber = result.nErrorNumber;
  outcome.sErrorDescription = result.sErrorDescription;
  // A success whose result is anything but Boolean true, such as an empty result, counts as not
  // handled.
  outcome.bHandled = result.bSucceeded && result.result == Variant(true);
  return outcome;
}

CallOutcome HostedPlugin::start(TextView sUserEmail, plugin::ObjectRef oMessenger,
                                PublishInfo& info, std::string& sOperation) {
  std::vector<Variant> args{std::int32_t{1}, Text(sUserEmail), oMessenger};
  sOperation = "Initialize";
  const CallOutcome initialized = call(u"Initialize", args);
  if (!initialized.bSucceeded) return initialized;
  // Set before publishing, so a plug-in that initialized but failed to publish still gets its
  // Uninitialize from the destructor.
  m_bStarted = true;
  sOperation = "GetPublishInfo";
  return publish(info);
}

CallOutcome HostedPlugin::publish(PublishInfo& info) {
  std::vector<Variant> args{Text(), std::int32_t{0}, std::int32_t{0}};
  CallOutcome outcome = call(u"GetPublishInfo", args);
  if (!outcome.bSucceeded) return outcome;
  info.sPluginName = textOf(args[0]);
  const std::int32_t nCommands = integerOf(args[1]);
  const std::int32_t nTags = integerOf(args[2]);
  // Published indexes start at 1: a count of 3 asks for 1, 2 and 3, and a count of 0 or less asks
  // for none. The first failure ends the walk, leaving in info what was gathered so far.
  for (std::int32_t i = 1; i <= nCommands; ++i) {
    std::vector<Variant> command{i, Text(), Text(), Text()};
    const CallOutcome commandOutcome = call(u"GetPublishCommandInfo", command);
    if (!commandOutcome.bSucceeded) return commandOutcome;
    info.commands.push_back({textOf(command[1]), textOf(command[2])});
  }
  for (std::int32_t i = 1; i <= nTags; ++i) {
    std::vector<Variant> tag{i, Text(), Text()};
    const CallOutcome tagOutcome = call(u"GetPublishTagInfo", tag);
    // Only a failure matters here; the texts a tag call writes are not kept.
    if (!tagOutcome.bSucceeded) return tagOutcome;
  }
  return outcome;
}

CallOutcome HostedPlugin::finish() {
  // Cleared before the call, so the destructor does not send a second Uninitialize even when this
  // one fails.
  m_bStarted = false;
  std::vector<Variant> none;
  return call(u"Uninitialize", none);
}

std::optional<CallOutcome> HostedPlugin::typeCommand(TextView sLine,
                                                     plugin::ObjectRef oConversation) {
  const std::optional<CommandLine> command = splitCommandLine(sLine);
  if (!command) return std::nullopt;
  return parseCommand(command->sCommand, command->sCommandArg, oConversation);
}

std::optional<CallOutcome> HostedPlugin::receiveChat(TextView sText, TextView sContactName,
                                                     plugin::ObjectRef oConversation) {
  const std::optional<session::NotifyMessage> message = session::splitNotifyMessage(sText);
  if (!message) return std::nullopt;
  return receiveNotify(message->sCode, message->sText, Text(sContactName), oConversation);
}

CallOutcome HostedPlugin::parseCommand(const Text& sCommand, const Text& sCommandArg,
                                       plugin::ObjectRef oConversation) {
  std::vector<Variant> args{sCommand, sCommandArg, oConversation, Text()};
  CallOutcome outcome = call(u"ParseCommand", args);
  // Slot 3 is the fourth argument, the in/out text. It is read after a failed call too, so sText
  // alone does not show success.
  outcome.sText = textOf(args[3]);
  // The command is parsed again on the host's side to learn whether it was a switch-on. A failed
  // switch-on keeps the root known before, while a successful one replaces it, with nothing if the
  // settings cannot be read.
  if (outcome.bSucceeded &&
      commands::parseCommand(sCommand, sCommandArg).action == commands::Action::TurnOn) {
    m_servedRoot = storedRoot(m_options);
  }
  return outcome;
}

CallOutcome HostedPlugin::receiveNotify(const Text& sNotifyCode, const Text& sText,
                                        const Text& sContactName, plugin::ObjectRef oConversation) {
  std::vector<Variant> args{sNotifyCode, sText, sContactName, oConversation, Text()};
  CallOutcome outcome = call(u"ReceiveNotify", args);
  outcome.sText = textOf(args[4]);
  return outcome;
}

CallOutcome HostedPlugin::parseCommandForContact(const Text& sCommand, const Text& sCommandArg,
                                                 plugin::ObjectRef oConversation,
                                                 bool& bNoticeHeld) {
  *m_hold = NoticeHold{true, false};
  CallOutcome outcome = parseCommand(sCommand, sCommandArg, oConversation);
  // Must be read before the hold is reset, which clears this flag and lets later notices through
  // again.
  bNoticeHeld = m_hold->bHeld;
  *m_hold = NoticeHold{};
  return outcome;
}

}  // namespace velmora::hosts
