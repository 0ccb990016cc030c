// Finding the server's HTTP upload service among the domain's services (ServiceDiscovery.h):
// the first whose disco#info names the upload feature. Files are offered only once the walk
// has ended.
#pragma once

#include <functional>
#include <optional>

#include "hosts/common/console/Console.h"
#include "hosts/xmpp/UploadCheck.h"
#include "hosts/xmpp/XmppClient.h"

namespace velmora::xmpp {

class UploadDiscovery {
 public:
  UploadDiscovery(XmppClient& client, hosts::Console& console)
      : m_client(client), m_console(console) {}

  /// Forgets what was found and walks the domain again (after each sign-in); alsoSee is shown
  /// every service's disco#info on the way, for what else a host looks for among them.
  void discover(std::function<void(xmpp_stanza_t* pInfo)> alsoSee = {});
  const std::optional<UploadService>& service() const { return m_service; }
  /// True once the walk has ended, with or without a service.
  bool finished() const { return m_bFinished; }

 private:
  XmppClient& m_client;
  hosts::Console& m_console;
  std::optional<UploadService> m_service;
  bool m_bFinished = false;
};

}  // namespace velmora::xmpp
