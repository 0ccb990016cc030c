// Velmora: the one class the host creates. One object holds the whole state of the plug-in
// (server on or off, the open session, the shared root) and offers fourteen operations: the
// host's eight first, then the six of its own that those call. Each operation is thin: it
// wires the state to the subsystem that does the work. Failures are Errors and pass straight
// up to the host; nothing here catches them.
#pragma once

#include <cstdint>
#include <memory>

#include "browse/Boundary.h"
#include "config/ConfigurationWindow.h"
#include "platform/Services.h"
#include "plugin/ObjectRef.h"
#include "session/Session.h"
#include "session/SessionHandler.h"

namespace velmora::plugin {

class Velmora final : private session::BrowsingRequests {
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
  /// The configuration window, created and loaded on first use.
  config::ConfigurationWindow& Form1();
  bool hasForm1() const { return m_form1 != nullptr; }

 private:
  // What the session handler reaches browsing through.
  Text getFile(Text& sText) override { return GetFile(sText); }
  Text changeDir(Text& sText) override { return ChangeDir(sText); }
  Text dirList(Text& sText) override { return DirList(sText); }
  platform::LocalTime now() override { return m_services->now(); }

  void serverOff();
  /// The boundary of the root loaded at the last switch-on; raises before the first one.
  browse::Boundary& boundary();

  std::shared_ptr<platform::Services> m_services;
  bool bServerOn = false;
  session::Session m_session;  // bSessionOpen, sSessionContact, dSessionStart
  Text sRootDir;
  Text sRootParent;
  std::unique_ptr<browse::Boundary> m_boundary;  // the root held since the last switch-on
  std::unique_ptr<config::ConfigurationWindow> m_form1;
};

}  // namespace velmora::plugin
