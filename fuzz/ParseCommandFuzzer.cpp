// Any typed command on both command words: the requesting side's ParseCommand either leaves
// the command alone, carries out a server command, or returns a well-formed notify message,
// which is then split as the hosts would and delivered to a serving plug-in object with the
// serving side's checks (ServingSide).
#include <fuzzer/FuzzedDataProvider.h>

#include "platform/Services.h"
#include "plugin/Velmora.h"
#include "session/NotifyMessage.h"
#include "support/ServingSide.h"

namespace {

using velmora::Text;
using velmora::TextView;
using velmora::fuzz::require;

constexpr TextView kUntouched = u"(as the host passed it)";

Text consumeCommandWord(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return u"/xdorvo";
    case 1:
      return u"/xclient";
    case 2:
      return u"/XClient";
    default:
      return velmora::fromUtf8(data.ConsumeRandomLengthString(10));
  }
}

bool isServerCommand(const Text& sLowerArg) {
  for (const TextView s : {u"on", u"setdir", u"off", u"help", u"forceend", u"status"}) {
    if (sLowerArg == s) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  FuzzedDataProvider data(pData, nSize);
  velmora::fuzz::FuzzShare& share = velmora::fuzz::FuzzShare::instance();
  share.resetSettings();
  const Text sCommand = consumeCommandWord(data);
  const Text sArg = velmora::fromUtf8(data.ConsumeRemainingBytesAsString());

  const auto services = share.makeServices();
  const auto requesting = share.makeObject();
  std::vector<velmora::plugin::Variant> args{sCommand, sArg, velmora::plugin::ObjectRef{},
                                             Text(kUntouched)};
  const velmora::plugin::CallResult result = requesting->invoke(u"ParseCommand", args);
  require(result.bSucceeded, "a typed command never fails the host's call",
          result.sErrorDescription);
  const bool bHandled = result.result == velmora::plugin::Variant(true);
  const Text sResult = args[3].text();

  const Text sLowerCommand = services->toLower(sCommand);
  if (sLowerCommand == u"/xdorvo") {
    require(bHandled == isServerCommand(services->toLower(sArg)),
            "a server command is handled exactly when it is one of the six", sArg);
    if (services->toLower(sArg) != u"forceend") {
      require(sResult == kUntouched, "server commands other than forceend write no text", sResult);
    }
    return 0;
  }
  if (sLowerCommand != u"/xclient") {
    require(!bHandled && sResult == kUntouched, "other words are left alone", sCommand);
    return 0;
  }
  const Text sKey = services->toLower(sArg.substr(0, 3));
  if (!bHandled || sKey == u"hel") {
    require(sResult == kUntouched, "a client command that sends nothing writes no text", sResult);
    return 0;
  }

  // A request: TAB, one of the six codes, a text that begins with "!".
  const auto message = velmora::session::splitNotifyMessage(sResult);
  require(message.has_value(), "a request is a notify message", sResult);
  require(message->sText.starts_with(u"!"), "a request text begins with !", sResult);
  if (sKey == u"get" || sKey == u"cd ") {
    require(message->sText == u"!" + sArg, "cd and get pass the argument on unchanged", sResult);
  }
  velmora::fuzz::ServingSide serving;
  serving.deliver(u"begin", u"!Begin session", u"Alice");
  serving.deliver(message->sCode, message->sText, u"Alice");
  return 0;
}
