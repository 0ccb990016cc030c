// The identities a serving host hands the plug-in as its conversations, one for each contact.
// The plug-in holds one for a call and calls nothing on it. Any network user can write from
// as many names as they like, so only the contacts heard from most lately keep theirs: the
// memory stays bounded however many names write, and a contact who comes back after being
// forgotten is a new conversation. An identity is a number counted up from 1 and never given
// twice, so a forgotten contact's cannot pass for another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "plugin/ObjectRef.h"

namespace velmora::hosts {

class ConversationIds {
 public:
  explicit ConversationIds(std::size_t nRemembered = 256) : m_nRemembered(nRemembered) {}

  /// The identity of the conversation with the contact sKey, new when it has none; the contact
  /// becomes the one heard from most lately. When more contacts than allowed are remembered,
  /// the one heard from least lately is forgotten, never sKept (the contact holding the
  /// session) nor sKey.
  plugin::ObjectRef of(const std::string& sKey, const std::string& sKept = {});

  std::size_t remembered() const { return m_ids.size(); }

 private:
  struct Conversation {
    std::uintptr_t nId;
    std::list<std::string>::iterator recent;  // its place in m_recent
  };
  void forgetOneBut(const std::string& sKey, const std::string& sKept);

  std::size_t m_nRemembered;
  std::list<std::string> m_recent;  // the contacts' keys, heard from most lately first
  std::unordered_map<std::string, Conversation> m_ids;
  std::uintptr_t m_nNext = 1;
};

}  // namespace velmora::hosts
