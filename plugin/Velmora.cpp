#include "plugin/Velmora.h"

#include "commands/CommandParser.h"
#include "commands/HelpText.h"
#include "commands/SwitchOn.h"
#include "platform/Error.h"
#include "session/SessionHandler.h"

namespace velmora::plugin {

Velmora::Velmora(std::shared_ptr<platform::Services> services) : m_services(std::move(services)) {}

Velmora::~Velmora() = default;

bool Velmora::Initialize(std::int32_t, const Text&, const ObjectRef&) {
  bServerOn = false;
  m_session.close();
  return true;
}

void Velmora::Uninitialize() {}

bool Velmora::GetPublishInfo(Text& sPluginName, std::int32_t& nCommandCount, std::int32_t&) {
  sPluginName = u"Dorvo for MSN";
  nCommandCount = 3;
  return true;
}

void Velmora::GetPublishCommandInfo(std::int32_t nCommandIdx, Text& sName, Text& sValue, Text&) {
  switch (nCommandIdx) {
    case 1:
      sName = u"Server commands", sValue = u"xdorvo <Command>";
      break;
    case 2:
      sName = u"Client commands", sValue = u"xclient <Command>";
      break;
    case 3:
      sName = u"Help", sValue = u"xdorvo Help";
      break;
    default:
      break;
  }
}

void Velmora::GetPublishTagInfo(std::int32_t, Text&, Text&) {}

bool Velmora::ParseCommand(const Text& sCommand, const Text& sCommandArg, const ObjectRef&,
                           Text& sResult) {
  using commands::Action;
  const commands::ParsedCommand command = commands::parseCommand(sCommand, sCommandArg);
  switch (command.action) {
    case Action::NotHandled:
      return false;
    case Action::TurnOn:
      TurnOn();
      break;
    case Action::ShowWindow:
      Form1().showModal();
      break;
    case Action::ServerOff:
      serverOff();
      break;
    case Action::ShowHelp:
      ShowHelp();
      break;
    case Action::ForceEnd:
      m_session.close();
      sResult = u"Session ended by server at " + platform::formatTimeOfDay(m_services->now());
      break;
    case Action::ShowStatus:
      m_services->showNotice(bServerOn ? u"Server is enabled" : u"Server is disabled");
      break;
    case Action::SendRequest:
      sResult = command.sRequest;
      break;
  }
  return true;
}

void Velmora::serverOff() {
  // The fields are reset before the notice opens: a call that arrives while it is up already
  // finds the server off.
  bServerOn = false;
  m_session.close();
  m_services->showNotice(u"Server Disabled at " + platform::formatTimeOfDay(m_services->now()));
}

bool Velmora::ParseTag(const Text&, const ObjectRef&, Text&) {
  return false;
}

bool Velmora::ReceiveNotify(const Text& sNotifyCode, const Text& sText, const Text& sContactName,
                            const ObjectRef&, Text& sTextToSend) {
  const session::Notified notified = session::receiveNotify(
      m_session, bServerOn, [this] { return m_services->now(); }, sNotifyCode, sContactName,
      sTextToSend);
  // Each browsing operation works on its own copy: it may overwrite its argument.
  Text sRequest = sText;
  switch (notified) {
    case session::Notified::NotHandled:
      return false;
    case session::Notified::Answered:
      break;
    case session::Notified::GetFile:
      sTextToSend = GetFile(sRequest);
      break;
    case session::Notified::ChangeDir:
      sTextToSend = ChangeDir(sRequest);
      break;
    case session::Notified::DirList:
      sTextToSend = DirList(sRequest);
      break;
  }
  return true;
}

browse::Share& Velmora::share() {
  // Nothing is shared before the first switch-on.
  if (!m_share) throw Error(ErrorNumber::PathNotFound);
  return *m_share;
}

Text Velmora::GetFile(Text& sText) {
  return share().getFile(sText);
}

Text Velmora::ChangeDir(Text& sText) {
  return share().changeDir(sText);
}

Text Velmora::DirList(Text&) {
  return share().dirList();
}

void Velmora::TurnOn() {
  commands::SwitchOnResult result = commands::prepareSwitchOn(
      *m_services, [this]() -> config::ConfigurationWindow& { return Form1(); });
  sRootParent = result.rootPair.sRootParent;
  sRootDir = result.rootPair.sRootDir;
  m_share = std::move(result.share);
  bServerOn = true;
  m_services->showNotice(commands::switchOnNotice(result, m_services->now()));
}

void Velmora::ShowHelp() {
  m_services->showNotice(commands::helpText());
}

Text Velmora::SendList() {
  // A host may call it on its own (a listing writes the file within its own request): the
  // lists are shown only as far as the boundary admits them.
  return share().sendList();
}

config::ConfigurationWindow& Velmora::Form1() {
  if (!m_form1) {
    // The window loads as it is made; when that fails, the view goes with it, and the next use
    // starts both afresh.
    auto view = std::make_unique<browse::DirectoryView>(*m_services, m_services->ownFolder());
    auto form1 = std::make_unique<config::ConfigurationWindow>(*m_services, *view);
    m_view = std::move(view);
    m_form1 = std::move(form1);
  }
  return *m_form1;
}

}  // namespace velmora::plugin
