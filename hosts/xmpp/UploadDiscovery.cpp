#include "hosts/xmpp/UploadDiscovery.h"

#include "hosts/xmpp/ServiceDiscovery.h"

namespace velmora::xmpp {

void UploadDiscovery::discover(std::function<void(xmpp_stanza_t* pInfo)> alsoSee) {
  m_service.reset();
  m_bFinished = false;
  // The service is one of the domain's items (or the domain itself) whose disco#info names the
  // upload feature; the first found is taken.
  walkServices(
      m_client, m_client.domain(),
      [this, alsoSee = std::move(alsoSee)](xmpp_stanza_t* pInfo) {
        if (pInfo && alsoSee) alsoSee(pInfo);
        if (!pInfo || m_service) return;
        if (auto service = readUploadService(pInfo)) {
          m_service = std::move(*service);
          m_console.print("*** file upload through " + m_service->sJid);
        }
      },
      [this] {
        m_bFinished = true;
        if (!m_service) m_console.print("*** " + std::string(kNoUploadService));
      });
}

}  // namespace velmora::xmpp
