/*
 * Turns script text into a list of steps, reading it once from top to bottom. Directives and
 * speaker lines are told apart by their first character, and window answers and expectations have
 * small parsers of their own. An @expect makes no step: it is held back until the next typed line
 * takes it. Bad input raises a ScriptError with a line number, so a caller gets a whole script or
 * none. Speakers are checked separately, against a list of users that need not come from the
 * script.
 */
#include "hosts/chat/Script.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace velmora::hosts::chat {
namespace {

std::string_view trimmedLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view trimmed(std::string_view s) {
  s = trimmedLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isNameCharacter(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
  // have.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Splits at white space and commas alike, dropping empty parts: "you, contact,third" gives three
// words.
std::vector<std::string> wordsOf(std::string_view s) {
  std::vector<std::string> words;
  std::istringstream stream{std::string(s)};
  for (std::string sWord; stream >> sWord;) {
    std::replace(sWord.begin(), sWord.end(), ',', ' ');
    std::istringstream parts(sWord);
    for (std::string sPart; parts >> sPart;) words.push_back(sPart);
  }
  return words;
}

// At most nine digits, so the value never exceeds 999999999 and the later std::stoi and std::stoll
// cannot overflow. Signs and blanks are refused.
bool isNumber(std::string_view s) {
  return !s.empty() && s.size() < 10 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

WindowAnswer parseWindowAnswer(int nLine, std::string_view sAnswer) {
  sAnswer = trimmed(sAnswer);
  using Kind = WindowAnswer::Kind;
  if (sAnswer == "..") return {Kind::Up, {}};
  if (sAnswer == "set") return {Kind::Set, {}};
  // A bare number picks by position, while "open 3" goes on to the next test and means a
  // subdirectory named "3".
  if (isNumber(sAnswer)) return {Kind::OpenNumber, std::string(sAnswer)};
  if (sAnswer.starts_with("open ") && !trimmed(sAnswer.substr(5)).empty()) {
    return {Kind::Open, std::string(trimmed(sAnswer.substr(5)))};
  }
  if (sAnswer.starts_with("drive ")) {
    const std::string_view sLetter = trimmed(sAnswer.substr(6));
    if (sLetter.size() == 1 && std::isalpha(static_cast<unsigned char>(sLetter[0]))) {
      // Stored in upper case, so "drive e" and "drive E" give the same answer and describe()
      // prints "drive E" for both.
      return {Kind::Drive, std::string(1, static_cast<char>(std::toupper(sLetter[0])))};
    }
  }
  throw ScriptError(nLine,
                    "a window answer is \"..\", \"open NAME\", a number, \"drive X\" or "
                    "\"set\", not \"" +
                        std::string(sAnswer) + "\"");
}

Expectation parseExpectation(int nLine, std::string_view sRest) {
  const std::vector<std::string> words = wordsOf(sRest);
  // Any failure will do: the missing number tells the player not to compare error numbers.
  if (words.size() == 1 && words[0] == "failure") return {true, std::nullopt};
  if (words.size() == 2 && words[0] == "error" && isNumber(words[1])) {
    return {true, std::stoi(words[1])};
  }
  throw ScriptError(nLine, "@expect takes \"failure\" or \"error N\"");
}

}  // namespace

std::string WindowAnswer::describe() const {
  switch (kind) {
    case Kind::Up:
      return "..";
    case Kind::Open:
      return "open " + sArgument;
    case Kind::OpenNumber:
      return sArgument;
    case Kind::Drive:
      return "drive " + sArgument;
    case Kind::Set:
      return "set";
  }
  return {};
}

// The views below point into sRaw, which the next getline overwrites; whatever goes into a step is
// therefore copied into a std::string first.
Script parseScript(const std::string& sSource) {
  Script script;
  std::optional<Expectation> pending;
  int nPendingLine = 0;
  std::istringstream input(sSource);
  int nLine = 0;
  for (std::string sRaw; std::getline(input, sRaw);) {
    ++nLine;
    if (!sRaw.empty() && sRaw.back() == '\r') sRaw.pop_back();
    // Only the left side is trimmed, because blanks at the end belong to what the speaker types.
    const std::string_view sLine = trimmedLeft(sRaw);
    if (sLine.empty() || sLine.front() == '#') continue;

    if (sLine.front() == '@') {
      const std::size_t nEnd = sLine.find(' ');
      const std::string_view sWord = sLine.substr(0, nEnd);
      const std::string_view sRest = nEnd == std::string_view::npos ? "" : sLine.substr(nEnd + 1);
      if (sWord == "@users") {
        // A @wait counts as a step too, so @users has to stand before it as well.
        if (!script.steps.empty()) throw ScriptError(nLine, "@users comes before the first line");
        script.users = wordsOf(sRest);
        if (script.users.empty()) throw ScriptError(nLine, "@users names nobody");
      } else if (sWord == "@expect") {
        // Kept across lines: comments, blank lines and a @wait may stand between the @expect and
        // its typed line.
        pending = parseExpectation(nLine, sRest);
        nPendingLine = nLine;
      } else if (sWord == "@wait") {
        const std::string_view sSeconds = trimmed(sRest);
        if (!isNumber(sSeconds)) throw ScriptError(nLine, "@wait takes a number of seconds");
        ScriptStep step;
        step.kind = ScriptStep::Kind::Wait;
        step.nLine = nLine;
        step.nSeconds = std::stoll(std::string(sSeconds));
        script.steps.push_back(step);
      } else {
        throw ScriptError(nLine, "unknown directive " + std::string(sWord));
      }
      continue;
    }

    // The first colon ends the speaker's name, and the text may hold more: "you: at 10:30" is
    // speaker "you" with the text "at 10:30". The character test refuses a line such as "see you
    // at 10:30", since a name holds no blanks.
    const std::size_t nColon = sLine.find(':');
    if (nColon == std::string_view::npos || nColon == 0 ||
        !std::all_of(sLine.begin(), sLine.begin() + static_cast<std::ptrdiff_t>(nColon),
                     isNameCharacter)) {
      throw ScriptError(nLine,
                        "a line is \"speaker: text\", a directive (@...) or a comment (#...)");
    }
    ScriptStep step;
    step.nLine = nLine;
    step.sSpeaker = std::string(sLine.substr(0, nColon));
    std::string_view sText = sLine.substr(nColon + 1);
    if (sText.starts_with(' ')) sText.remove_prefix(1);
    // The word must end here or be followed by a blank; "@windows" is ordinary typed text. A bare
    // "@window" passes an empty answer on, which parseWindowAnswer refuses.
    if (sText == "@window" || sText.starts_with("@window ")) {
      // Window answers carry no expectation, so a waiting @expect is an error, reported at the
      // line of the @expect itself.
      if (pending) throw ScriptError(nPendingLine, "@expect stands before a window answer");
      step.kind = ScriptStep::Kind::Window;
      step.window = parseWindowAnswer(nLine, sText.substr(7));
    } else {
      step.kind = ScriptStep::Kind::Typed;
      step.sText = std::string(sText);
      if (pending) step.expectation = *pending;
      // One @expect covers one typed line; without the reset the following lines would be expected
      // to fail too.
      pending.reset();
    }
    script.steps.push_back(std::move(step));
  }
  if (pending) throw ScriptError(nPendingLine, "@expect has no typed line after it");
  return script;
}

void checkSpeakers(const Script& script, const std::vector<std::string>& users) {
  for (const ScriptStep& step : script.steps) {
    // A wait has no speaker, and its empty name would be refused. For the other steps this check
    // has to pass before playing, because ScriptPlayer dereferences its search for the speaker
    // without a test.
    if (step.kind == ScriptStep::Kind::Wait) continue;
    if (std::find(users.begin(), users.end(), step.sSpeaker) == users.end()) {
      throw ScriptError(step.nLine, "\"" + step.sSpeaker + "\" is not in the conversation");
    }
  }
}

}  // namespace velmora::hosts::chat
