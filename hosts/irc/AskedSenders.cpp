#include "hosts/irc/AskedSenders.h"

namespace velmora::irc {

std::string AskedSenders::maskKey(const std::string& sNick, const std::string& sUser,
                                  const std::string& sHost) {
  return "user " + foldNick(sNick) + "!" + sUser + "@" + sHost;
}

// A blank can be in neither an account nor a nick, so the two kinds of key never meet.
std::string AskedSenders::accountKey(const std::string& sAccount) {
  return "account " + sAccount;
}

std::string AskedSenders::describe(const Prefix& sender, const std::string& sAccount) {
  if (!sAccount.empty()) return "account " + sAccount;
  return sender.sNick + "!" + sender.sUser + "@" + sender.sHost;
}

std::string AskedSenders::lookUp(const std::string& sNick) {
  m_lookups[foldNick(sNick)].emplace_back();
  return formatMessage("WHOIS", {sNick});
}

AskedSenders::Reply AskedSenders::handleReply(const IrcMessage& message, Clock::time_point now) {
  const std::string& sCommand = message.sCommand;
  if (sCommand != "311" && sCommand != "330" && sCommand != "401" && sCommand != "318") return {};
  const std::string& sNick = message.param(1);
  const auto found = m_lookups.find(foldNick(sNick));
  if (found == m_lookups.end()) return {};
  Lookup& lookup = found->second.front();
  Reply reply{true, {}};
  if (sCommand == "311") {
    lookup.mask = maskKey(sNick, message.param(2), message.param(3));
  } else if (sCommand == "330") {
    lookup.sAccount = message.param(2);
  } else if (sCommand == "401") {
    reply.sNotOnline = sNick;
  } else {
    // The end of the reply: the user it named, if any, may now send one file.
    if (!lookup.sAccount.empty()) {
      m_openRequests.expect(accountKey(lookup.sAccount), now);
    } else if (lookup.mask) {
      m_openRequests.expect(*lookup.mask, now);
    }
    found->second.pop_front();
    if (found->second.empty()) m_lookups.erase(found);
  }
  return reply;
}

bool AskedSenders::take(const Prefix& sender, const std::string& sAccount, Clock::time_point now) {
  if (!sAccount.empty() && m_openRequests.take(accountKey(sAccount), now)) return true;
  return m_openRequests.take(maskKey(sender.sNick, sender.sUser, sender.sHost), now);
}

void AskedSenders::followNick(const Prefix& old, const std::string& sNew) {
  // A lookup under way stays with the old nick: the server answers for the nick as asked.
  m_openRequests.rename(maskKey(old.sNick, old.sUser, old.sHost),
                        maskKey(sNew, old.sUser, old.sHost));
}

}  // namespace velmora::irc
