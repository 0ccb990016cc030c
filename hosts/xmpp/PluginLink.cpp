// PluginLink on velmora-irc's plug-in host (hosts/irc/PluginHost), which creates the object,
// calls the operations by name and splits returned texts. The mapping of plain "!" commands
// below is this host's own until a shared one exists beside the plug-in host.
#include "hosts/xmpp/PluginLink.h"

#include <array>

#include "hosts/irc/PluginHost.h"

namespace velmora::xmpp {
namespace {

// ---- The host's own plain-command mapping (to be replaced by the shared one) ----------------

constexpr TextView kClientCommand = u"/xclient";

constexpr TextView kPlainHelp =
    u"Commands: !begin (open a session), !dir (list the current folder), !cd NAME (change "
    u"folder, !cd .. goes up), !get NAME (fetch a file: you are sent a link to it), !status, "
    u"!end (close the session), !help.";

struct PlainWord {
  TextView sWord;
  // When false, whatever follows the word is dropped: "!dir x" goes on as "/xclient dir".
  bool bNeedsName;
};
// The words must be in small letters, since the typed word is lowered before it is compared.
// "help" is missing because it is answered before the lookup; a word added here also needs its
// place in kPlainHelp.
constexpr std::array<PlainWord, 6> kPlainWords{{
    {u"begin", false},
    {u"dir", false},
    {u"cd", true},
    {u"get", true},
    {u"status", false},
    {u"end", false},
}};

// Folds only A to Z, which lie 32 below their small letters, so the result depends on no locale
// and other characters stay as they are.
Text lowered(TextView sText) {
  Text sOut(sText);
  for (char16_t& c : sOut) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return sOut;
}

// An answer made without the plug-in. bSucceeded keeps its default of true, so the caller treats
// the text like any answered call.
PluginReply hostAnswer(TextView sText) {
  PluginReply reply;
  reply.bHandled = true;
  reply.bAnswered = true;
  reply.messages.emplace_back(sText);
  return reply;
}

// ---- The link itself -------------------------------------------------------------------------

PluginReply replyOf(const hosts::PluginHost& host, const hosts::PluginCall& call) {
  PluginReply reply;
  reply.bSucceeded = call.bSucceeded;
  reply.bHandled = call.bHandled;
  reply.sFailure = call.sFailure;
  // A failed call never counts as answered, even if it left a text, so its messages, files and
  // problems stay empty and only sFailure tells what happened.
  reply.bAnswered = call.bSucceeded && !call.sReply.empty();
  if (reply.bAnswered) {
    hosts::HostActions actions = host.actionsFor(call.sReply);
    reply.messages = std::move(actions.messages);
    reply.files = std::move(actions.files);
    reply.problems = std::move(actions.problems);
  }
  return reply;
}

plugin::ObjectRef objectOf(ConversationId conversation) {
  // ObjectRef holds a pointer to non-const, hence the cast; the pointer serves only as the
  // conversation's identity.
  return plugin::ObjectRef{const_cast<void*>(conversation)};
}

// Forwards each operation to the plug-in host it owns and turns the outcome into a PluginReply.
// For typed lines and notify texts, an empty optional from the host is passed on as it is, which
// keeps "not meant for the plug-in" apart from a call that failed.
class IrcPluginLink final : public PluginLink {
 public:
  IrcPluginLink(std::shared_ptr<platform::Services> services, platform::NativeOptions options)
      : m_host(std::move(services), std::move(options)) {}

  Text pluginName() const override { return m_host.pluginName(); }

  std::vector<Text> publishedCommands() const override {
    std::vector<Text> commands;
    for (const auto& command : m_host.commands()) {
      commands.push_back(command.sName + u": /" + command.sValue);
    }
    return commands;
  }

  std::optional<PluginReply> typeCommand(TextView sLine, ConversationId conversation) override {
    const auto call = m_host.typeCommand(sLine, objectOf(conversation));
    if (!call) return std::nullopt;
    return replyOf(m_host, *call);
  }

  std::optional<PluginReply> receiveNotify(TextView sText, TextView sSender,
                                           ConversationId conversation) override {
    const auto call = m_host.receiveChat(sText, sSender, objectOf(conversation));
    if (!call) return std::nullopt;
    return replyOf(m_host, *call);
  }

  // Serves a plain command with two plug-in calls: typeCommand builds the request text, then
  // receiveChat takes that text as if sSender had sent it. "!GET Read Me.txt" splits into the word
  // "get" and the name "Read Me.txt", so the typed line becomes "/xclient get Read Me.txt".
  std::optional<PluginReply> receivePlainCommand(TextView sText, TextView sSender,
                                                 ConversationId conversation) override {
    // A lone "!" carries no word and counts as ordinary text.
    if (sText.size() < 2 || sText[0] != u'!') return std::nullopt;
    const TextView sRest = sText.substr(1);
    const std::size_t nBlank = sRest.find(u' ');
    const Text sWord = lowered(sRest.substr(0, nBlank));
    // Only the first blank separates, so a name keeps its own blanks and its case.
    const TextView sName = nBlank == TextView::npos ? TextView() : sRest.substr(nBlank + 1);
    if (sWord == u"help") return hostAnswer(kPlainHelp);
    for (const PlainWord& word : kPlainWords) {
      if (sWord != word.sWord) continue;
      if (word.bNeedsName && sName.empty()) {
        return hostAnswer(u"Say which: !" + Text(word.sWord) + u" NAME. Type !help for help.");
      }
      // The plug-in's own client command builds the request, exactly as its user would.
      const Text sLine = Text(kClientCommand) + u" " + Text(word.sWord) +
                         (word.bNeedsName ? u" " + Text(sName) : Text());
      const auto built = m_host.typeCommand(sLine, objectOf(conversation));
      // The request text is the input of the next call, so a refused, failed or silent first call
      // ends here with an answer of the host's own.
      if (!built || !built->bSucceeded || built->sReply.empty()) {
        return hostAnswer(u"That command cannot be served here. Type !help for help.");
      }
      // The raw sReply goes in, not a replyOf result: it is a request for the plug-in to read, not
      // chat lines for the contact.
      const auto call = m_host.receiveChat(built->sReply, sSender, objectOf(conversation));
      if (!call) return hostAnswer(u"That command cannot be served here. Type !help for help.");
      return replyOf(m_host, *call);
    }
    // Reached only when no table word matched, since a match always returns from inside the loop.
    return hostAnswer(u"Unknown command !" + sWord + u". Type !help for the commands.");
  }

 private:
  hosts::PluginHost m_host;
};

}  // namespace

std::unique_ptr<PluginLink> makePluginLink(std::shared_ptr<platform::Services> services,
                                           platform::NativeOptions options) {
  return std::make_unique<IrcPluginLink>(std::move(services), std::move(options));
}

}  // namespace velmora::xmpp
