/*
 * Sorts a line from the prompt into chat or one of the host's dot commands and returns the kind
 * with its argument, leaving it to the caller to act. Nothing is kept between calls, and no line
 * is an error: an unrecognised word comes back as Unknown.
 */
#include "hosts/chat/HostCommand.h"

#include <cctype>

namespace velmora::hosts::chat {
namespace {

bool isLetter(char c) {
  // The cast is needed because isalpha is undefined for negative values, which a plain char may
  // hold for non-ASCII bytes.
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

HostCommand parseHostCommand(std::string_view sLine) {
  using Kind = HostCommand::Kind;
  // Must come before the next test, which would keep both dots. "..quit" becomes the chat text
  // ".quit", while "..." has no letter and stays whole.
  if (sLine.size() >= 3 && sLine[0] == '.' && sLine[1] == '.' && isLetter(sLine[2])) {
    return {Kind::Chat, std::string(sLine.substr(1))};
  }
  if (sLine.size() < 2 || sLine[0] != '.' || !isLetter(sLine[1])) {
    return {Kind::Chat, std::string(sLine)};
  }
  // For ".as  Ann " the blank is at 3, the word is the two characters "as" and the rest is trimmed
  // to "Ann".
  const std::size_t nBlank = sLine.find(' ');
  const std::string_view sWord =
      sLine.substr(1, nBlank == std::string_view::npos ? std::string_view::npos : nBlank - 1);
  const std::string sRest(nBlank == std::string_view::npos ? std::string_view()
                                                           : trimmed(sLine.substr(nBlank)));
  // The words are matched with their case, so ".WHO" is Unknown.
  if (sWord == "as") return {Kind::As, sRest};
  if (sWord == "who") return {Kind::Who, {}};
  if (sWord == "files") return {Kind::Files, sRest};
  if (sWord == "help") return {Kind::Help, {}};
  if (sWord == "quit" || sWord == "exit") return {Kind::Quit, {}};
  return {Kind::Unknown, std::string(sWord)};
}

const char* hostCommandHelp() {
  return "host commands:\n"
         "  .as NAME       speak as NAME (.as alone: the next one in the conversation)\n"
         "  .who           who is in the conversation, and where their folders are\n"
         "  .files [NAME]  the files that arrived for NAME (yourself without a name)\n"
         "  .help          this list\n"
         "  .quit          leave (Ctrl-D too)\n"
         "  ..text         sends \".text\" as chat; any other line is chat or a plug-in command\n"
         "the plug-in: /xdorvo help and /xclient help show its command summary; a server\n"
         "starts with /xdorvo on, a contact opens a session with /xclient begin";
}

}  // namespace velmora::hosts::chat
