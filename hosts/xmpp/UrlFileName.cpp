/*
 * Works out a save name from a download URL by cutting it down to its last path segment, decoding
 * that and passing it to the shared name cleaner.
 */
#include "hosts/xmpp/UrlFileName.h"

#include "hosts/common/console/ReceivedFiles.h"

namespace velmora::xmpp {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view sText) {
  std::string sOut;
  for (std::size_t i = 0; i < sText.size(); ++i) {
    // Both digits must exist and be hex: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the end
    // stays as written.
    if (sText[i] == '%' && i + 2 < sText.size() && hexValue(sText[i + 1]) >= 0 &&
        hexValue(sText[i + 2]) >= 0) {
      sOut.push_back(static_cast<char>(hexValue(sText[i + 1]) * 16 + hexValue(sText[i + 2])));
      i += 2;
    } else {
      sOut.push_back(sText[i]);
    }
  }
  return sOut;
}

}  // namespace

std::string fileNameOfUrl(std::string_view sUrl) {
  sUrl = sUrl.substr(0, sUrl.find_first_of("?#"));
  const std::size_t nScheme = sUrl.find("://");
  if (nScheme != std::string_view::npos) sUrl.remove_prefix(nScheme + 3);
  const std::size_t nPath = sUrl.find('/');
  sUrl = nPath == std::string_view::npos ? std::string_view() : sUrl.substr(nPath);
  const std::size_t nLast = sUrl.rfind('/');
  if (nLast != std::string_view::npos) sUrl.remove_prefix(nLast + 1);
  // The decoded text may hold "/" or "\" again; the safe name keeps only what follows them.
  return hosts::safeFileName(percentDecoded(sUrl));
}

}  // namespace velmora::xmpp
