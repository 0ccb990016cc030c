#include "hosts/irc/OutgoingText.h"

#include <algorithm>

#include "hosts/irc/IrcMessage.h"

namespace velmora::irc {
namespace {

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the longest head of sLine that fits nBudget and ends at a character boundary,
// moved back to just after a blank or comma when one lies in the last quarter of it.
std::size_t cutLength(std::string_view sLine, std::size_t nBudget) {
  std::size_t nCut = nBudget;
  while (nCut > 0 && isContinuationByte(sLine[nCut])) --nCut;
  if (nCut == 0) return std::min(nBudget, sLine.size());  // a budget below one character
  const std::size_t nSoftest = nCut - nCut / 4;
  for (std::size_t i = nCut; i > nSoftest; --i) {
    if (sLine[i - 1] == ' ' || sLine[i - 1] == ',') return i;
  }
  return nCut;
}

void splitLine(std::string_view sLine, std::size_t nBudget, std::vector<std::string>& out) {
  while (sLine.size() > nBudget) {
    const std::size_t nCut = cutLength(sLine, nBudget);
    out.emplace_back(sLine.substr(0, nCut));
    sLine.remove_prefix(nCut);
  }
  if (!sLine.empty()) out.emplace_back(sLine);
}

}  // namespace

std::size_t privmsgTextBudget(std::size_t nPrefixLength, std::string_view sTarget) {
  const std::size_t nFrame = 1 + nPrefixLength + std::string_view(" PRIVMSG ").size() +
                             sTarget.size() + std::string_view(" :").size() + 2;
  return nFrame >= kLineLimit ? 1 : kLineLimit - nFrame;
}

std::vector<std::string> splitIntoMessages(std::string_view sText, std::size_t nBudget) {
  nBudget = std::max<std::size_t>(nBudget, 1);
  std::vector<std::string> messages;
  std::string sLine;
  auto endLine = [&] {
    splitLine(sLine, nBudget, messages);
    sLine.clear();
  };
  for (std::size_t i = 0; i < sText.size(); ++i) {
    const char c = sText[i];
    if (c == '\r') {
      endLine();
      if (i + 1 < sText.size() && sText[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      endLine();
    } else if (c != '\0') {
      sLine.push_back(c);
    }
  }
  endLine();
  return messages;
}

}  // namespace velmora::irc
