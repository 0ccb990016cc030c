/*
 * Prepares what a SASL sign-in sends: plainResponse joins the credentials, and authenticateLines
 * encodes a response with base64 and cuts the result into protocol lines. offersMechanism is the
 * check on the server's announcement of mechanisms.
 */
#include "hosts/irc/Sasl.h"

namespace velmora::irc {
namespace {

constexpr std::size_t kPieceSize = 400;

}  // namespace

std::string base64(std::string_view sBytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sOut;
  for (std::size_t i = 0; i < sBytes.size(); i += 3) {
    const std::size_t nLeft = sBytes.size() - i;
    // Three bytes fill 24 bits, read out as four 6-bit digits. "Ma" lacks the third byte and gives
    // "TWE=".
    std::uint32_t nGroup = static_cast<unsigned char>(sBytes[i]) << 16;
    if (nLeft > 1) nGroup |= static_cast<unsigned char>(sBytes[i + 1]) << 8;
    if (nLeft > 2) nGroup |= static_cast<unsigned char>(sBytes[i + 2]);
    sOut.push_back(kDigits[(nGroup >> 18) & 63]);
    sOut.push_back(kDigits[(nGroup >> 12) & 63]);
    sOut.push_back(nLeft > 1 ? kDigits[(nGroup >> 6) & 63] : '=');
    sOut.push_back(nLeft > 2 ? kDigits[nGroup & 63] : '=');
  }
  return sOut;
}

std::vector<std::string> authenticateLines(std::string_view sResponse) {
  const std::string sEncoded = base64(sResponse);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < sEncoded.size(); i += kPieceSize) {
    lines.push_back("AUTHENTICATE " + sEncoded.substr(i, kPieceSize));
  }
  // A full last piece looks as if more follows, so "+" ends it: 300 bytes encode to exactly 400.
  if (sEncoded.size() % kPieceSize == 0) lines.push_back("AUTHENTICATE +");
  return lines;
}

std::string plainResponse(const std::string& sAccount, const std::string& sPassword) {
  // The NULs are appended as characters, since a "\0" literal would count as an empty string.
  return std::string(1, '\0') + sAccount + '\0' + sPassword;
}

bool offersMechanism(std::string_view sCapabilityValue, std::string_view sMechanism) {
  if (sCapabilityValue.empty()) return true;
  std::size_t nStart = 0;
  // Whole entries are compared, so part of a name does not match.
  while (nStart <= sCapabilityValue.size()) {
    const std::size_t nEnd = std::min(sCapabilityValue.find(',', nStart), sCapabilityValue.size());
    if (sCapabilityValue.substr(nStart, nEnd - nStart) == sMechanism) return true;
    nStart = nEnd + 1;
  }
  return false;
}

}  // namespace velmora::irc
