#include "plugin/Velmora.h"

#include "browse/Boundary.h"
#include "browse/FileRequest.h"
#include "browse/Listing.h"
#include "browse/Navigation.h"
#include "commands/CommandParser.h"
#include "commands/HelpText.h"
#include "commands/SwitchOn.h"
#include "platform/Error.h"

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
  const commands::ParsedCommand command =
      commands::parseCommand(*m_services, sCommand, sCommandArg);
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
  return session::receiveNotify(m_session, bServerOn, *this, sNotifyCode, sText, sContactName,
                                sTextToSend);
}

browse::Boundary& Velmora::boundary() {
  // Nothing is shared before the first switch-on.
  if (!m_boundary) throw Error(ErrorNumber::PathNotFound);
  return *m_boundary;
}

Text Velmora::GetFile(Text& sText) {
  const browse::ServedRequest request(Form1().view(), boundary(),
                                      browse::ServedRequest::Start::AsItStands);
  return browse::getFile(Form1().view(), request.boundary(), sText, *m_services);
}

Text Velmora::ChangeDir(Text& sText) {
  // Only a move into a subdirectory reads the current directory; changeDir settles the view
  // itself, so that the directory is opened once for that read.
  const browse::ServedRequest request(Form1().view(), boundary(),
                                      browse::ServedRequest::Start::ByTheRequest);
  return browse::changeDir(Form1().view(), request.boundary(), sText, *m_services);
}

Text Velmora::DirList(Text&) {
  const browse::ServedRequest request(Form1().view(), boundary(),
                                      browse::ServedRequest::Start::Fresh);
  // The listing file is written inside this request, whose view is settled already.
  return browse::dirList(Form1().view(), request.boundary(), [&] {
    return browse::sendList(Form1().view(), request.boundary(), *m_services);
  });
}

void Velmora::TurnOn() {
  commands::SwitchOnResult result = commands::prepareSwitchOn(
      *m_services, [this]() -> config::ConfigurationWindow& { return Form1(); });
  sRootParent = result.rootPair.sRootParent;
  sRootDir = result.rootPair.sRootDir;
  m_boundary = std::move(result.boundary);
  bServerOn = true;
  m_services->showNotice(commands::switchOnNotice(result, m_services->now()));
}

void Velmora::ShowHelp() {
  m_services->showNotice(commands::helpText());
}

Text Velmora::SendList() {
  // Called by DirList inside its request, or by the host on its own: either way the lists are
  // shown only as far as the boundary admits them.
  const browse::ServedRequest request(Form1().view(), boundary(),
                                      browse::ServedRequest::Start::AsItStands);
  return browse::sendList(Form1().view(), request.boundary(), *m_services);
}

config::ConfigurationWindow& Velmora::Form1() {
  if (!m_form1) m_form1 = std::make_unique<config::ConfigurationWindow>(*m_services);
  return *m_form1;
}

}  // namespace velmora::plugin
