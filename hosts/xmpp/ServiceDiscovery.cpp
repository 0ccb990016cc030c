/*
 * Counts outstanding queries so that the end callback runs on the last answer, whatever order they
 * come in. The callbacks share one Walk, which lives as long as one of them is held.
 */
#include "hosts/xmpp/ServiceDiscovery.h"

#include <memory>

namespace velmora::xmpp {
namespace {

struct Walk {
  XmppClient& client;
  std::function<void(xmpp_stanza_t*)> onInfo;
  std::function<void()> onEnd;
  int nPending = 0;

  void askInfo(const std::shared_ptr<Walk>& self, const std::string& sJid) {
    ++nPending;
    client.sendIq(iqQuery(client.context(), "get", client.newId(), sJid, "query", ns::kDiscoInfo),
                  [self](xmpp_stanza_t* pResult) {
                    self->onInfo(pResult);
                    self->answered();
                  });
  }
  void answered() {
    if (--nPending == 0) onEnd();
  }
};

}  // namespace

void walkServices(XmppClient& client, const std::string& sDomain,
                  std::function<void(xmpp_stanza_t* pInfo)> onInfo, std::function<void()> onEnd) {
  // The count starts at 1 for the items query itself. With two items it rises to 4, falls to 3
  // below, and reaches 0 on the third info answer.
  auto walk = std::make_shared<Walk>(Walk{client, std::move(onInfo), std::move(onEnd), 1});
  client.sendIq(iqQuery(client.context(), "get", client.newId(), sDomain, "query", ns::kDiscoItems),
                [walk, sDomain](xmpp_stanza_t* pResult) {
                  // Asked even when the items query failed, and counted before answered() so the
                  // walk cannot end early.
                  walk->askInfo(walk, sDomain);
                  if (pResult) {
                    for (const std::string& sItem : readDiscoItems(pResult))
                      walk->askInfo(walk, sItem);
                  }
                  walk->answered();
                });
}

}  // namespace velmora::xmpp
