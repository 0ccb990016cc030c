/*
 * Every operation here is inert: those with a result return false, and no state is kept, so calls
 * may come in any order.
 */
#include "plugin/MPPluginDef.h"

namespace velmora::plugin {

bool MPPluginDef::Initialize(std::int32_t, const Text&, const ObjectRef&) {
  return false;
}
void MPPluginDef::Uninitialize() {}
// The name and both counts keep whatever the caller put in them; nothing is cleared.
bool MPPluginDef::GetPublishInfo(Text&, std::int32_t&, std::int32_t&) {
  return false;
}
void MPPluginDef::GetPublishCommandInfo(std::int32_t, Text&, Text&, Text&) {}
void MPPluginDef::GetPublishTagInfo(std::int32_t, Text&, Text&) {}
bool MPPluginDef::ParseCommand(const Text&, const Text&, const ObjectRef&, Text&) {
  return false;
}
bool MPPluginDef::ParseTag(const Text&, const ObjectRef&, Text&) {
  return false;
}
bool MPPluginDef::ReceiveNotify(const Text&, const Text&, const Text&, const ObjectRef&, Text&) {
  return false;
}

}  // namespace velmora::plugin
