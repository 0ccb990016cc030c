/*
 * Translates between the text of DCC SEND, RESUME and ACCEPT messages and their structs. The
 * parsers eat one shared view from left to right, so the order of the nextWord calls is the order
 * of the fields; a missing or malformed required field gives no result. The formatters write the
 * same field order back, with file names cleaned and quoted where needed.
 */
#include "hosts/irc/DccOffer.h"

#include <charconv>
#include <vector>

#include "platform/Text.h"

namespace velmora::irc {
namespace {

// The whole text must be one number that fits the type: "", "12x" and, for a 16-bit port, "70000"
// all give nothing.
template <typename Number>
std::optional<Number> parseNumber(std::string_view sText) {
  Number nValue{};
  const auto [pEnd, error] = std::from_chars(sText.data(), sText.data() + sText.size(), nValue);
  if (sText.empty() || error != std::errc() || pEnd != sText.data() + sText.size()) {
    return std::nullopt;
  }
  return nValue;
}

// The min calls turn "not found" into the end of the text, so an exhausted view yields an empty
// word. The parsers rely on this: a missing number then fails in parseNumber.
std::string_view nextWord(std::string_view& sRest) {
  sRest.remove_prefix(std::min(sRest.find_first_not_of(' '), sRest.size()));
  const std::size_t nEnd = std::min(sRest.find(' '), sRest.size());
  const std::string_view sWord = sRest.substr(0, nEnd);
  sRest.remove_prefix(nEnd);
  return sWord;
}

// The file name: a quoted text (blanks allowed) or one word.
std::optional<std::string> nextFileName(std::string_view& sRest) {
  sRest.remove_prefix(std::min(sRest.find_first_not_of(' '), sRest.size()));
  if (!sRest.starts_with('"')) {
    const std::string_view sWord = nextWord(sRest);
    if (sWord.empty()) return std::nullopt;
    return std::string(sWord);
  }
  const std::size_t nClose = sRest.find('"', 1);
  if (nClose == std::string_view::npos) return std::nullopt;
  std::string sName(sRest.substr(1, nClose - 1));
  // Steps past the closing quote too. An empty quoted name comes back as an empty string, not as a
  // failure.
  sRest.remove_prefix(nClose + 1);
  return sName;
}

}  // namespace

std::string dccAddressField(std::string_view sAddress) {
  if (sAddress.find(':') != std::string_view::npos) return std::string(sAddress);
  std::uint32_t nValue = 0;
  int nParts = 0;
  std::string_view sRest = sAddress;
  while (!sRest.empty() || nParts == 0) {
    const std::size_t nDot = std::min(sRest.find('.'), sRest.size());
    const auto nPart = parseNumber<unsigned>(sRest.substr(0, nDot));
    // A fifth part is refused before the shift would push the first one out of the 32 bits.
    if (!nPart || *nPart > 255 || nParts == 4) return {};
    nValue = (nValue << 8) | *nPart;
    ++nParts;
    if (nDot == sRest.size()) break;
    sRest.remove_prefix(nDot + 1);
    if (sRest.empty()) return {};  // a trailing dot
  }
  if (nParts != 4) return {};
  return std::to_string(nValue);
}

// The inverse of dccAddressField: 16909060 gives 1.2.3.4. Text with a colon is not checked here,
// so callers must parse the result before use.
std::string addressFromDccField(std::string_view sField) {
  if (sField.find(':') != std::string_view::npos) return std::string(sField);
  const auto nValue = parseNumber<std::uint32_t>(sField);
  if (!nValue) return {};
  return std::to_string(*nValue >> 24) + "." + std::to_string((*nValue >> 16) & 0xFF) + "." +
         std::to_string((*nValue >> 8) & 0xFF) + "." + std::to_string(*nValue & 0xFF);
}

std::optional<DccOffer> parseDccSend(std::string_view sArguments) {
  if (!equalsIgnoringAsciiCase(nextWord(sArguments), "SEND")) return std::nullopt;
  DccOffer offer;
  const auto sName = nextFileName(sArguments);
  if (!sName) return std::nullopt;
  offer.sFileName = *sName;
  offer.sAddress = addressFromDccField(nextWord(sArguments));
  const auto nPort = parseNumber<std::uint16_t>(nextWord(sArguments));
  const auto nSize = parseNumber<std::uint64_t>(nextWord(sArguments));
  if (offer.sAddress.empty() || !nPort || !nSize) return std::nullopt;
  offer.nPort = *nPort;
  offer.nSize = *nSize;
  offer.sToken = std::string(nextWord(sArguments));
  if (offer.nPort == 0 && offer.sToken.empty()) return std::nullopt;  // nowhere to connect to
  return offer;
}

namespace {

// A file name as one field of a DCC message: quoted when it holds a blank.
std::string fileNameField(const std::string& sFileName) {
  std::string sName;
  for (const char c : sFileName) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // turn into '_', spoiling UTF-8 names. A quote is replaced because it would end a quoted name
    // early.
    const auto u = static_cast<unsigned char>(c);
    sName.push_back(u < 0x20 || u == 0x7F || c == '"' ? '_' : c);
  }
  if (sName.empty()) sName = '_';
  if (sName.find(' ') != std::string::npos) sName = '"' + sName + '"';
  return sName;
}

}  // namespace

// The fields are name, port, position and an optional token, with no address. Port 0 needs a
// token, since nothing else would tell which offer is meant.
std::optional<DccResume> parseDccResume(std::string_view sArguments) {
  const std::string_view sKind = nextWord(sArguments);
  DccResume resume;
  resume.bAccept = equalsIgnoringAsciiCase(sKind, "ACCEPT");
  if (!resume.bAccept && !equalsIgnoringAsciiCase(sKind, "RESUME")) return std::nullopt;
  const auto sName = nextFileName(sArguments);
  if (!sName) return std::nullopt;
  resume.sFileName = *sName;
  const auto nPort = parseNumber<std::uint16_t>(nextWord(sArguments));
  const auto nPosition = parseNumber<std::uint64_t>(nextWord(sArguments));
  if (!nPort || !nPosition) return std::nullopt;
  resume.nPort = *nPort;
  resume.nPosition = *nPosition;
  resume.sToken = std::string(nextWord(sArguments));
  if (resume.nPort == 0 && resume.sToken.empty()) return std::nullopt;
  return resume;
}

std::string formatDccResume(const DccResume& resume) {
  std::string sText = std::string(resume.bAccept ? "ACCEPT " : "RESUME ") +
                      fileNameField(resume.sFileName) + " " + std::to_string(resume.nPort) + " " +
                      std::to_string(resume.nPosition);
  if (!resume.sToken.empty()) sText += " " + resume.sToken;
  return sText;
}

// The name may differ from offer.sFileName after cleaning, and a token is added only when there is
// one, as in passive offers.
std::string formatDccSend(const DccOffer& offer) {
  std::string sText = "SEND " + fileNameField(offer.sFileName) + " " +
                      dccAddressField(offer.sAddress) + " " + std::to_string(offer.nPort) + " " +
                      std::to_string(offer.nSize);
  if (!offer.sToken.empty()) sText += " " + offer.sToken;
  return sText;
}

}  // namespace velmora::irc
