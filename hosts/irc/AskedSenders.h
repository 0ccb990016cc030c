// Who may answer a request with a file. A nick is only a name that anybody may take, so just
// before a request that may be answered with a file goes out the host asks the server who holds
// the nick (WHOIS); the reply names that user: its services account when it is logged in, else
// its whole nick!user@host. Offers are then taken only from that identity, one per request, for
// the request's lifetime. A nick that is not online when asked opens nothing.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "hosts/common/console/OpenRequests.h"
#include "hosts/irc/IrcMessage.h"

namespace velmora::irc {

class AskedSenders {
 public:
  using Clock = hosts::OpenRequests::Clock;

  explicit AskedSenders(Clock::duration lifetime) : m_openRequests(lifetime) {}

  /// A request that may be answered with a file is about to go to the nick: the line that asks
  /// the server who holds it, to be sent before the request.
  std::string lookUp(const std::string& sNick);

  /// What a server's reply told, when it belongs to a lookup of ours.
  struct Reply {
    bool bTaken = false;     // the reply was one of ours
    std::string sNotOnline;  // a nick asked for that is not on the network
  };
  /// The WHOIS replies (311 the user, 330 its account, 401 no such nick, 318 the end).
  Reply handleReply(const IrcMessage& message, Clock::time_point now = Clock::now());

  /// True, and one request fewer, when the sender of an offer was asked: by its account when
  /// the offer names one, else (or when the request was made before it logged in) by its
  /// nick!user@host.
  bool take(const Prefix& sender, const std::string& sAccount,
            Clock::time_point now = Clock::now());

  /// A user changed its nick: its requests follow it.
  void followNick(const Prefix& old, const std::string& sNew);

  /// How the console names a sender: "account NAME" or "nick!user@host".
  static std::string describe(const Prefix& sender, const std::string& sAccount);

 private:
  struct Lookup {
    std::optional<std::string> mask;  // "nick!user@host" from 311
    std::string sAccount;             // from 330
  };

  static std::string maskKey(const std::string& sNick, const std::string& sUser,
                             const std::string& sHost);
  static std::string accountKey(const std::string& sAccount);

  std::map<std::string, std::deque<Lookup>> m_lookups;  // by folded nick, in the order asked
  hosts::OpenRequests m_openRequests;                   // by account or folded mask
};

}  // namespace velmora::irc
