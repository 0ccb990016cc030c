// Sequences of notify messages against a serving plug-in object on a real share tree that
// holds links leading out of the shared root: any code, any text, a few contact names. After
// every message the serving side's checks run (ServingSide): no "#/dropfile " path and no
// listing names anything outside the root, every answer has one of the answer forms, and the
// session fields follow the rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/Text.h"
#include "session/NotifyMessage.h"
#include "support/ServingSide.h"

namespace {

using velmora::Text;
using velmora::TextView;

// Names of the share tree, inside and outside the root, in the spellings that matter.
constexpr std::array<TextView, 32> kNames{
    u"Docs",       u"docs",      u"DOCS",      u"Deep",       u"Music",    u"Big",      u"Empty",
    u"K",          u"k",         u"i",         u"\u0130",     u"inDir",    u"rootLink", u"outDir",
    u"outAbs",     u"upLink",    u"chain",     u"loop",       u"dangling", u"..",       u"outDeep",
    u"zOut",       u"notes.txt", u"NOTES.TXT", u"notes2.txt", u"inFile",   u"outFile",  u"zOut.txt",
    u"secret.txt", u"privdir",   u"Private",   u"readme.txt"};

constexpr std::array<TextView, 4> kContacts{u"Alice", u"Bob", u"alice", u""};

Text consumeText(FuzzedDataProvider& data, std::size_t nMax) {
  return velmora::fromUtf8(data.ConsumeRandomLengthString(nMax));
}

Text consumeCode(FuzzedDataProvider& data) {
  namespace code = velmora::session::code;
  constexpr std::array<TextView, 6> kCodes{code::kBegin, code::kStatus, code::kDir,
                                           code::kCd,    code::kGet,    code::kEnd};
  const auto nPick = data.ConsumeIntegralInRange<int>(0, 9);
  if (nPick < 6) return Text(kCodes[nPick]);
  if (nPick < 8) {
    // One of the six with its case changed somewhere: no longer one of the six.
    Text sCode(kCodes[data.ConsumeIntegralInRange<std::size_t>(0, 5)]);
    char16_t& c = sCode[data.ConsumeIntegralInRange<std::size_t>(0, 4)];
    c = velmora::upperAscii(c);
    return sCode;
  }
  return consumeText(data, 8);
}

Text consumeRequestText(FuzzedDataProvider& data) {
  const auto nPick = data.ConsumeIntegralInRange<int>(0, 5);
  const Text sName(kNames[data.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)]);
  switch (nPick) {
    case 0:
      return u"!cd " + sName;
    case 1:
      return u"!get " + sName;
    case 2:
      return u"!cd " + sName + consumeText(data, 8);
    case 3:
      return u"!get " + consumeText(data, 8) + sName;
    default:
      return consumeText(data, 40);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  // VELMORA_FUZZ_TRACE=1 prints the messages an input stands for, to read a crash or a seed.
  static const bool bTrace = std::getenv("VELMORA_FUZZ_TRACE") != nullptr;
  FuzzedDataProvider data(pData, nSize);
  velmora::fuzz::ServingSide serving;
  for (int nStep = 0; nStep < 64 && data.remaining_bytes() > 0; ++nStep) {
    const Text sCode = consumeCode(data);
    const Text sContact(kContacts[data.ConsumeIntegralInRange<std::size_t>(0, 3)]);
    const Text sText = consumeRequestText(data);
    if (bTrace) {
      std::fprintf(stderr, "%s [%s] from [%s]\n", velmora::toUtf8(sCode).c_str(),
                   velmora::toUtf8(sText).c_str(), velmora::toUtf8(sContact).c_str());
    }
    serving.deliver(sCode, sText, sContact);
  }
  return 0;
}
