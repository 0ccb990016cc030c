// Service discovery on the user's domain: the domain is asked for its items (disco#items), and
// the domain itself and each item for their disco#info. What a host looks for among them (the
// upload service) is its reader's business.
#pragma once

#include <functional>
#include <string>

#include "hosts/xmpp/XmppClient.h"

namespace velmora::xmpp {

/// Walks sDomain's services: onInfo sees each disco#info result as it arrives (null for one
/// that failed or was lost with the link); onEnd runs once, when all have answered.
void walkServices(XmppClient& client, const std::string& sDomain,
                  std::function<void(xmpp_stanza_t* pInfo)> onInfo, std::function<void()> onEnd);

}  // namespace velmora::xmpp
