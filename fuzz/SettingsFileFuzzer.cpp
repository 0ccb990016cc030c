// Any bytes as the settings file: switching on either fails with the error that the file's
// shape calls for (empty file, no "|", a root that cannot be read) and leaves the server off,
// or loads exactly the first two fields of the first line and serves a listing there.
#include <set>

#include "platform/Error.h"
#include "plugin/Velmora.h"
#include "support/FuzzShare.h"

namespace {

using velmora::ErrorNumber;
using velmora::Text;
using velmora::fuzz::require;

struct ExpectedPair {
  bool bReadable = false;
  ErrorNumber failure = ErrorNumber::InternalError;
  Text sParent, sRoot;
};

// What the settings reader must make of the bytes: the first line, split at "|".
ExpectedPair expectedPair(const std::string& sBytes) {
  if (sBytes.empty()) return {false, ErrorNumber::InputPastEnd, {}, {}};
  const Text sLine = velmora::fromUtf8(sBytes.substr(0, sBytes.find_first_of("\r\n")));
  const std::size_t nBar = sLine.find(u'|');
  if (nBar == Text::npos) return {false, ErrorNumber::SubscriptOutOfRange, {}, {}};
  const std::size_t nNext = sLine.find(u'|', nBar + 1);
  return {true, ErrorNumber::InternalError, sLine.substr(0, nBar),
          sLine.substr(nBar + 1, nNext == Text::npos ? Text::npos : nNext - nBar - 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize > 4096) return -1;  // a settings line is short
  const std::string sBytes(reinterpret_cast<const char*>(pData), nSize);
  velmora::fuzz::FuzzShare& share = velmora::fuzz::FuzzShare::instance();
  share.writeSettings(sBytes);
  const ExpectedPair expected = expectedPair(sBytes);

  const auto object = share.makeObject();
  auto& velmora = static_cast<velmora::plugin::PortableVelmora&>(*object).plugin();
  std::vector<velmora::plugin::Variant> on{u"/xdorvo", u"on", velmora::plugin::ObjectRef{}, u""};
  const velmora::plugin::CallResult result = object->invoke(u"ParseCommand", on);
  if (!result.bSucceeded) {
    static const std::set<int> kReadFailures{static_cast<int>(ErrorNumber::PathNotFound),
                                             static_cast<int>(ErrorNumber::PermissionDenied),
                                             static_cast<int>(ErrorNumber::DeviceUnavailable),
                                             static_cast<int>(ErrorNumber::PathFileAccess)};
    require(expected.bReadable ? kReadFailures.count(result.nErrorNumber) == 1
                               : result.nErrorNumber == static_cast<int>(expected.failure),
            "switching on fails only as the settings file's shape calls for",
            result.sErrorDescription);
    require(!velmora.serverOn() && velmora.rootDir().empty(), "a failed switch-on changes nothing");
    share.resetSettings();
    return 0;
  }
  require(expected.bReadable, "an unreadable settings file never switches on",
          sBytes.empty() ? u"" : velmora.rootDir());
  require(velmora.serverOn(), "the server is on");
  require(velmora.rootParent() == expected.sParent, "the parent is the first field",
          velmora.rootParent());
  require(velmora.rootDir() == expected.sRoot, "the root is the second field", velmora.rootDir());

  // A listing of the root, only on the fuzz share's own drive: other roots may be anywhere.
  if (velmora.Form1().view().directoryPath().starts_with(u"E:")) {
    std::vector<velmora::plugin::Variant> begin{u"begin", u"!Begin session", u"Alice",
                                                velmora::plugin::ObjectRef{}, u""};
    require(object->invoke(u"ReceiveNotify", begin).bSucceeded, "a session begins");
    std::vector<velmora::plugin::Variant> dir{u"dir--", u"!dir", u"Alice",
                                              velmora::plugin::ObjectRef{}, u""};
    const velmora::plugin::CallResult listing = object->invoke(u"ReceiveNotify", dir);
    require(listing.bSucceeded, "the root is listed", listing.sErrorDescription);
  }
  share.resetSettings();
  return 0;
}
