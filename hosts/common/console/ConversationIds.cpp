/*
 * Looks a key up in a hash map and keeps a list of the same keys in order of use. An entry holds
 * an iterator into that list, so the two containers must gain and lose a key together.
 */
#include "hosts/common/console/ConversationIds.h"

namespace velmora::hosts {

plugin::ObjectRef ConversationIds::of(const std::string& sKey, const std::string& sKept) {
  auto found = m_ids.find(sKey);
  if (found == m_ids.end()) {
    m_recent.push_front(sKey);
    found = m_ids.emplace(sKey, Conversation{m_nNext++, m_recent.begin()}).first;
    if (m_ids.size() > m_nRemembered) forgetOneBut(sKey, sKept);
  } else {
    m_recent.splice(m_recent.begin(), m_recent, found->second.recent);
  }
  // Only an identity: the plug-in never follows it.
  return plugin::ObjectRef{reinterpret_cast<const void*>(found->second.nId)};
}

void ConversationIds::forgetOneBut(const std::string& sKey, const std::string& sKept) {
  for (auto key = m_recent.end(); key != m_recent.begin();) {
    --key;
    // When these two keys are all that is remembered, nothing is dropped.
    if (*key == sKey || *key == sKept) continue;
    m_ids.erase(*key);
    m_recent.erase(key);
    return;
  }
}

}  // namespace velmora::hosts
