#include "hosts/xmpp/UploadDiscovery.h"

#include <memory>

namespace velmora::xmpp {

void UploadDiscovery::askInfo(const std::string& sJid, const std::shared_ptr<int>& pending) {
  ++*pending;
  m_client.sendIq(
      iqQuery(m_client.context(), "get", m_client.newId(), sJid, "query", ns::kDiscoInfo),
      [this, pending](xmpp_stanza_t* pResult) {
        --*pending;
        if (pResult && !m_service) {
          if (auto service = readUploadService(pResult)) {
            m_service = std::move(*service);
            m_console.print("*** file upload through " + m_service->sJid);
          }
        }
        if (*pending == 0 && !m_bFinished) {
          m_bFinished = true;
          if (!m_service) m_console.print("*** " + std::string(kNoUploadService));
        }
      });
}

void UploadDiscovery::discover() {
  m_service.reset();
  m_bFinished = false;
  const std::string sDomain = m_client.domain();
  auto pending = std::make_shared<int>(1);
  m_client.sendIq(
      iqQuery(m_client.context(), "get", m_client.newId(), sDomain, "query", ns::kDiscoItems),
      [this, pending, sDomain](xmpp_stanza_t* pResult) {
        askInfo(sDomain, pending);
        if (pResult) {
          for (const std::string& sItem : readDiscoItems(pResult)) askInfo(sItem, pending);
        }
        --*pending;
      });
}

}  // namespace velmora::xmpp
