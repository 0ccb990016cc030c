// The host's plug-in interface as a class of its own: eight operations that take their
// arguments and do nothing. Nothing creates one; Velmora offers operations of the same names,
// which is all the host relies on.
#pragma once

#include <cstdint>

#include "platform/Text.h"
#include "plugin/ObjectRef.h"

namespace velmora::plugin {

class MPPluginDef {
 public:
  bool Initialize(std::int32_t nVersion, const Text& sUserEmail, const ObjectRef& oMessenger);
  void Uninitialize();
  bool GetPublishInfo(Text& sPluginName, std::int32_t& nCommandCount, std::int32_t& nTagCount);
  void GetPublishCommandInfo(std::int32_t nCommandIdx, Text& sName, Text& sValue, Text& sHelp);
  void GetPublishTagInfo(std::int32_t nTagIdx, Text& sName, Text& sValue);
  bool ParseCommand(const Text& sCommand, const Text& sCommandArg,
                    const ObjectRef& oConversationWnd, Text& sResult);
  bool ParseTag(const Text& sTag, const ObjectRef& oConversationWnd, Text& sResult);
  bool ReceiveNotify(const Text& sNotifyCode, const Text& sText, const Text& sContactName,
                     const ObjectRef& oConversationWnd, Text& sTextToSend);
};

}  // namespace velmora::plugin
