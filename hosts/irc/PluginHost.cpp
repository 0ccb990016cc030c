/*
 * Drives one plug-in object by operation name and turns its answers into work for the host. The
 * constructor creates and initializes the object and reads the commands it publishes; the
 * destructor uninitializes it. Typed lines and chat texts that qualify become argument lists for
 * call, which invokes the operation and reads the reply back out of the same list, because the
 * plug-in answers by changing its arguments. A caller then hands the reply text to actionsFor,
 * which sorts its lines into messages, files and problems.
 */
#include "hosts/irc/PluginHost.h"

#include <stdexcept>

#include "platform/Error.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

using plugin::Variant;

constexpr TextView kProgId = u"Project1.Velmora";
constexpr TextView kDropFile = u"#/dropfile ";

Text failureText(const plugin::CallResult& result) {
  return u"error " + decimal(result.nErrorNumber) + u": " + result.sErrorDescription;
}

// Lines of a returned text; CR LF is the plug-in's line end, a lone CR or LF counts too.
std::vector<Text> linesOf(TextView sText) {
  // Starts with one empty line so that back() is valid before any line end is seen. "a\r\nb" gives
  // "a" and "b", and "a\r\n" gives "a" and an empty line.
  std::vector<Text> lines(1);
  for (std::size_t i = 0; i < sText.size(); ++i) {
    if (sText[i] == u'\r' || sText[i] == u'\n') {
      if (sText[i] == u'\r' && i + 1 < sText.size() && sText[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(sText[i]);
    }
  }
  return lines;
}

}  // namespace

// The marker includes its blank, so "#/dropfile" alone does not match. The rest of the line is
// taken as it stands, without trimming.
std::optional<Text> dropFilePath(TextView sLine) {
  if (!sLine.starts_with(kDropFile)) return std::nullopt;
  return Text(sLine.substr(kDropFile.size()));
}

PluginHost::PluginHost(std::shared_ptr<platform::Services> services,
                       platform::NativeOptions options)
    : m_object(plugin::createObject(kProgId, std::move(services))), m_options(std::move(options)) {
  if (!m_object) throw std::runtime_error("the plug-in object Project1.Velmora cannot be created");
  std::vector<Variant> initialize{std::int32_t{1}, Text(), plugin::ObjectRef{this}};
  const plugin::CallResult started = m_object->invoke(u"Initialize", initialize);
  // The call must both succeed and return true. Raising here leaves the constructor, so the
  // destructor does not run and Uninitialize is not called for an object that never initialized.
  if (!started.bSucceeded || started.result != Variant(true)) {
    throw std::runtime_error("the plug-in did not initialize: " + toUtf8(failureText(started)));
  }
  std::vector<Variant> info{Text(), std::int32_t{0}, std::int32_t{0}};
  if (m_object->invoke(u"GetPublishInfo", info).bSucceeded) {
    m_sPluginName = info[0].kind() == Variant::Kind::Text ? info[0].text() : Text();
    const std::int32_t nCommands = info[1].kind() == Variant::Kind::Integer ? info[1].integer() : 0;
    const std::int32_t nTags = info[2].kind() == Variant::Kind::Integer ? info[2].integer() : 0;
    // The plug-in numbers its commands from 1. A count that did not come back as an integer was
    // taken as 0, which skips the loop, and a command whose query fails is left out of the list.
    for (std::int32_t i = 1; i <= nCommands; ++i) {
      std::vector<Variant> command{i, Text(), Text(), Text()};
      if (!m_object->invoke(u"GetPublishCommandInfo", command).bSucceeded) continue;
      m_commands.push_back({command[1].text(), command[2].text()});
    }
    for (std::int32_t i = 1; i <= nTags; ++i) {
      std::vector<Variant> tag{i, Text(), Text()};
      m_object->invoke(u"GetPublishTagInfo", tag);
    }
  }
}

// The members outlive the destructor's body, so the object is still there to take this last call.
PluginHost::~PluginHost() {
  std::vector<Variant> none;
  m_object->invoke(u"Uninitialize", none);
}

// nReplyArg is the position in args where the operation leaves its text: 3 for ParseCommand, 4 for
// ReceiveNotify. It must lie within args.
PluginCall PluginHost::call(TextView sOperation, std::vector<Variant>& args,
                            std::size_t nReplyArg) {
  const plugin::CallResult result = m_object->invoke(sOperation, args);
  PluginCall outcome;
  outcome.bSucceeded = result.bSucceeded;
  outcome.bHandled = result.bSucceeded && result.result == Variant(true);
  if (args[nReplyArg].kind() == Variant::Kind::Text) outcome.sReply = args[nReplyArg].text();
  if (!result.bSucceeded) outcome.sFailure = failureText(result);
  return outcome;
}

std::optional<PluginCall> PluginHost::typeCommand(TextView sLine, plugin::ObjectRef oConversation) {
  if (!sLine.starts_with(u'/')) return std::nullopt;
  // The command word runs to the first blank; the argument is what follows that one blank.
  const std::size_t nBlank = sLine.find(u' ');
  // "/get a b" gives "/get" and "a b". Without a blank, find returns npos and substr takes the
  // whole line as the command.
  const Text sCommand(sLine.substr(0, nBlank));
  const Text sArgument = nBlank == TextView::npos ? Text() : Text(sLine.substr(nBlank + 1));
  std::vector<Variant> args{sCommand, sArgument, oConversation, Text()};
  return call(u"ParseCommand", args, 3);
}

std::optional<PluginCall> PluginHost::receiveChat(TextView sText, TextView sContactName,
                                                  plugin::ObjectRef oConversation) {
  const auto message = session::splitNotifyMessage(sText);
  if (!message) return std::nullopt;
  std::vector<Variant> args{message->sCode, message->sText, Text(sContactName), oConversation,
                            Text()};
  return call(u"ReceiveNotify", args, 4);
}

HostActions PluginHost::actionsFor(TextView sReply) const {
  HostActions actions;
  // linesOf gives one empty line even for an empty text, which would otherwise become a message.
  if (sReply.empty()) return actions;
  for (Text& sLine : linesOf(sReply)) {
    const auto sDosPath = dropFilePath(sLine);
    if (!sDosPath) {
      actions.messages.push_back(std::move(sLine));
      continue;
    }
    // A path that cannot be mapped is recorded and the loop goes on, so one bad line does not cost
    // the lines after it.
    try {
      actions.files.push_back(platform::nativePathOf(m_options, *sDosPath));
    } catch (const Error& error) {
      actions.problems.push_back(*sDosPath + u": " + error.description());
    }
  }
  return actions;
}

}  // namespace velmora::hosts
