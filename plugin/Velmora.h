// Velmora: the one class the host creates. One object holds the whole state of the plug-in
// (server on or off, the open session, the shared root), owns the directory view that the
// configuration window shows and the share that serves it to a contact, and offers fourteen
// operations: the host's eight first, then the six of its own that those call (listed once,
// for the boundaries that call them by name, in plugin/Operations.def). Each operation is thin:
// it wires the state to the subsystem that does the work. Failures are Errors and pass straight
// up to the host; nothing here catches them.
#pragma once

#include <cstdint>
#include <memory>

#include "browse/DirectoryView.h"
#include "browse/Share.h"
#include "config/ConfigurationWindow.h"
#include "platform/Services.h"
#include "plugin/ObjectRef.h"
#include "session/Session.h"

namespace velmora::plugin {

class Velmora final {
 public:
  explicit Velmora(std::shared_ptr<platform::Services> services);
  ~Velmora();
  Velmora(const Velmora&) = delete;
  Velmora& operator=(const Velmora&) = delete;

  // The host's plug-in interface, in interface order.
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

  // The plug-in's own operations.
  Text GetFile(Text& sText);
  Text ChangeDir(Text& sText);
  Text DirList(Text& sText);
  void TurnOn();
  void ShowHelp();
  /// The automation interface declares this result as a general value; it always holds text.
  Text SendList();

  // The state, for the boundary's tests and the hosts' status lines.
  bool serverOn() const { return bServerOn; }
  const session::Session& session() const { return m_session; }
  const Text& rootDir() const { return sRootDir; }
  const Text& rootParent() const { return sRootParent; }
  /// The configuration window, created and loaded on first use, with the directory view it
  /// shows.
  config::ConfigurationWindow& Form1();
  bool hasForm1() const { return m_form1 != nullptr; }

 private:
  void serverOff();
  /// The share of the root loaded at the last switch-on; raises before the first one.
  browse::Share& share();

  std::shared_ptr<platform::Services> m_services;
  bool bServerOn = false;
  session::Session m_session;  // bSessionOpen, sSessionContact, dSessionStart
  Text sRootDir;
  Text sRootParent;
  // The directory view: the current directory of remote browsing, which the configuration
  // window shows the local user. Made with the window, on the first use of either.
  std::unique_ptr<browse::DirectoryView> m_view;
  std::unique_ptr<config::ConfigurationWindow> m_form1;
  std::unique_ptr<browse::Share> m_share;  // the root held since the last switch-on
};

}  // namespace velmora::plugin
