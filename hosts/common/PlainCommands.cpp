/*
 * Turns a chat message of "!" and a letter into a request to the plug-in, and supplies the host's
 * own wording for help and unknown words. receivePlainCommand filters the text, answers "help"
 * itself, then has the plug-in parse the rest and hands the notify message it gets back to the
 * same plug-in. The kind of the result tells the caller which of these ways was taken. No state is
 * kept here between calls.
 */
#include "hosts/common/PlainCommands.h"

#include "commands/CommandParser.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

constexpr char16_t kPlainMark = u'!';
// The longest piece of an unknown word that the answer repeats.
constexpr std::size_t kEchoedWordLength = 32;

// The help: how to send a command (around the host's word for it), then a line a command; the
// "!get" line ends with how a file arrives on the host.
constexpr TextView kHowToSendBefore = u"Commands (send each as ";
constexpr TextView kHowToSendAfter = u" to me):";
constexpr TextView kHelpLines[] = {
    u"!begin - open a session (one person at a time)",
    u"!dir - list the current folder",
    u"!cd NAME - go into a folder; !cd .. goes back up",
    u"!get NAME - have a file sent to you",
    u"!status - whether the server is on (to the session's owner)",
    u"!end - close the session",
};
// Picked by position: a line added or moved above "!get" must change the index too, or
// plainCommandHelp puts the file arrival note on another command.
constexpr TextView kGetLine = kHelpLines[3];

bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

PlainCommandAnswer hostAnswer(PlainCommandAnswer::Kind kind, Text sAnswer) {
  PlainCommandAnswer answer;
  answer.kind = kind;
  answer.sAnswer = std::move(sAnswer);
  return answer;
}

PlainCommandAnswer unknownWord(TextView sWord) {
  Text sAnswer = u"Unknown command !";
  sAnswer += sWord.substr(0, kEchoedWordLength);
  sAnswer += u" - send !help for the list";
  return hostAnswer(PlainCommandAnswer::Kind::Unknown, std::move(sAnswer));
}

}  // namespace

bool isPlainCommand(TextView sText) {
  return sText.size() >= 2 && sText[0] == kPlainMark && isAsciiLetter(sText[1]);
}

Text plainCommandHelp(const PlainWording& wording) {
  Text sHelp(kHowToSendBefore);
  sHelp += wording.sHowToSend;
  sHelp += kHowToSendAfter;
  for (const TextView sLine : kHelpLines) {
    sHelp += kCrLf;
    sHelp += sLine;
    if (sLine == kGetLine) {
      sHelp += u' ';
      sHelp += wording.sFileArrival;
    }
  }
  return sHelp;
}

bool mayBeAnsweredWithFile(TextView sRequest) {
  if (const auto message = session::splitNotifyMessage(sRequest)) {
    return message->sCode == session::code::kGet || message->sCode == session::code::kDir;
  }
  if (!isPlainCommand(sRequest)) return false;
  // The blank's offset counts the "!", hence the - 1: in "!get a.txt" it is 4, which leaves the
  // three characters of "get". Without a blank, npos - 1 is still far past the end, and substr
  // stops at the end of the text.
  const TextView sWord = sRequest.substr(1, sRequest.find(u' ') - 1);
  return equalsIgnoringAsciiCase(sWord, u"get") || equalsIgnoringAsciiCase(sWord, u"dir");
}

std::optional<PlainCommandAnswer> receivePlainCommand(HostedPlugin& plugin, TextView sText,
                                                      TextView sContactName,
                                                      plugin::ObjectRef oConversation,
                                                      const PlainWording& wording) {
  if (!isPlainCommand(sText)) return std::nullopt;
  // An owned copy without the "!", kept for the whole call because sWord is a view into it and
  // unknownWord still reads that after the parse.
  const Text sArgument(sText.substr(1));
  const TextView sWord = TextView(sArgument).substr(0, sArgument.find(u' '));
  if (equalsIgnoringAsciiCase(sWord, u"help")) {
    return hostAnswer(PlainCommandAnswer::Kind::Help, plainCommandHelp(wording));
  }

  bool bNoticeHeld = false;
  const CallOutcome parsed = plugin.parseCommandForContact(Text(commands::kClientCommandWord),
                                                           sArgument, oConversation, bNoticeHeld);
  if (!parsed.bSucceeded) {
    PlainCommandAnswer answer;
    answer.kind = PlainCommandAnswer::Kind::Failed;
    answer.call = parsed;
    return answer;
  }
  // The plug-in showed its user something instead of building a request: its help box.
  if (bNoticeHeld) return hostAnswer(PlainCommandAnswer::Kind::Help, plainCommandHelp(wording));
  // A command the plug-in did not handle and one whose text is no notify message both end as an
  // unknown word, so nothing is delivered for either.
  const std::optional<session::NotifyMessage> request =
      parsed.bHandled ? session::splitNotifyMessage(parsed.sText) : std::nullopt;
  if (!request) return unknownWord(sWord);

  PlainCommandAnswer answer;
  answer.kind = PlainCommandAnswer::Kind::Request;
  answer.sRequest = parsed.sText;
  // The outcome is passed on unchecked: a delivery that failed still comes back as Kind::Request,
  // so the caller has to look at call.
  answer.call =
      plugin.receiveNotify(request->sCode, request->sText, Text(sContactName), oConversation);
  return answer;
}

}  // namespace velmora::hosts
