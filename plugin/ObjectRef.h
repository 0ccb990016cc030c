// A reference to one of the host's automation objects (the messenger, a conversation). The
// plug-in holds it for the call and calls nothing on it, so it is only an identity.
#pragma once

namespace velmora::plugin {

struct ObjectRef {
  const void* pIdentity = nullptr;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

}  // namespace velmora::plugin
