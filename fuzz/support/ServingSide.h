// The serving side of a conversation under test: a plug-in object switched on at the fuzz
// share's root, a model of its session kept by the rules of the session handler, and the
// checks made after every notify message delivered to it.
#pragma once

#include "support/FuzzShare.h"

namespace velmora::fuzz {

class ServingSide {
 public:
  ServingSide();

  /// Delivers one notify message as the serving host would and checks everything about the
  /// call: it does not fail, an unhandled message leaves the answer as passed, a handled one
  /// has one of the answer forms, nothing outside the root is named, the session fields agree
  /// with the model, and the current directory stays inside the root.
  void deliver(const Text& sCode, const Text& sText, const Text& sContact);

 private:
  void checkAnswer(const Text& sCode, const Text& sAnswer);
  void checkChangeDir(const Text& sAnswer);
  void checkFile(const Text& sAnswer);
  void checkListing(const Text& sAnswer);
  void checkListedName(TextView sName);
  void checkState();

  FuzzShare& m_share;
  std::unique_ptr<plugin::AutomationObject> m_object;
  plugin::PortableVelmora& m_plugin;
  // The session as the rules say it must be.
  bool m_bOpen = false;
  Text m_sOwner;
};

}  // namespace velmora::fuzz
