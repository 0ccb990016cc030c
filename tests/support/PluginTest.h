// A plug-in object on the test share, with shorthands for switching on at a root and for
// delivering notify messages as the serving host does.
#pragma once

#include "platform/Error.h"
#include "platform/PathRules.h"
#include "plugin/Velmora.h"
#include "support/TestServices.h"

namespace velmora::testing {

struct Answer {
  bool bHandled = false;
  Text sTextToSend;
};

class PluginTest : public ShareTest {
 protected:
  PluginTest() : velmora(userPointer()) {}

  /// Stores a root as "Set Directory" would and switches on; the notices are then cleared.
  void switchOnAt(const Text& sRoot) {
    writeSettings(toUtf8(platform::cutForm(sRoot)) + "|" + toUtf8(sRoot));
    velmora.TurnOn();
    user().notices.clear();
  }

  Answer notify(const Text& sCode, const Text& sText, const Text& sContact = u"Alice") {
    Answer answer;
    answer.sTextToSend = u"(untouched)";
    answer.bHandled = velmora.ReceiveNotify(sCode, sText, sContact, {}, answer.sTextToSend);
    return answer;
  }

  /// Opens a session for Alice and returns the answer to a request of hers.
  Answer request(const Text& sCode, const Text& sText) {
    if (!velmora.session().bSessionOpen) notify(u"begin", u"!Begin session");
    return notify(sCode, sText);
  }

  // The three requests by the name they ask for, and the answers of a directory change.
  Text cd(const Text& sName) { return request(u"cd---", u"!cd " + sName).sTextToSend; }
  Text get(const Text& sName) { return request(u"get--", u"!get " + sName).sTextToSend; }
  Text dir() { return request(u"dir--", u"!dir").sTextToSend; }
  static Text browsing(const Text& sPath) { return u"Currently browsing: " + sPath; }
  static Text missing(const Text& sPath) {
    return u"Directory does not exist\r\n#Currently browsing: " + sPath;
  }

  Text currentDirectory() { return velmora.Form1().view().directoryPath(); }

  plugin::Velmora velmora;
};

}  // namespace velmora::testing
