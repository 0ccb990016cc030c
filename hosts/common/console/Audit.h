// The audit lines of a network host: what each contact asked and what was done, and how each
// transfer ended. Events are "key=value" words (logfmt), every value from outside quoted by
// quoteForLog, so that a line can be read by eye and by a program and no name a contact
// chose can fake a field. Never a secret, never a file's content.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "hosts/common/console/Log.h"

namespace velmora::hosts {

/// The level audit lines are logged at: kept by the default level and by --log-level notice,
/// which leaves out the rest of a host's chatter.
inline constexpr LogLevel kAuditLevel = LogLevel::Notice;

/// What became of a contact's request.
struct Listed {
  std::size_t nEntries;  // the folders and files the listing showed
};
struct Offered {
  std::string sName;  // the file offered, as the contact sees it
  std::uint64_t nSize;
};
struct Refused {
  std::string sReason;  // the answer the contact got
};
struct Answered {
  std::string sWhat;  // anything else: "session begun", "moved to /Music"
};
using RequestOutcome = std::variant<Listed, Offered, Refused, Answered>;

/// sContact is the identity as the host knows it (a services account, nick!user@host, a
/// bare JID); sRequest the request as it came.
/// 'request contact="bob!b@h.example" request="!get a.txt" outcome=offered name="a.txt" size=70'
std::string auditRequest(std::string_view sContact, std::string_view sRequest,
                         const RequestOutcome& outcome);

enum class TransferEnding {
  Acknowledged,  // the contact had every byte
  Cut,           // the connection ended before the last byte
  TimedOut,      // the contact never took it, or it stood still too long
  Stopped,       // the host stopped it (shutting down)
};

struct TransferRecord {
  std::string sContact;
  std::string sName;
  std::uint64_t nBytes = 0;  // sent (or, for an upload, put up)
  std::uint64_t nSize = 0;   // the file's
  std::chrono::milliseconds elapsed{};
  TransferEnding ending = TransferEnding::Acknowledged;
  std::string sSha256;  // hex digest of the nBytes bytes sent
};

/// 'transfer contact="bob" name="a.txt" outcome=cut bytes=30 size=70 seconds=1.250
/// sha256=...'
std::string auditTransferEnd(const TransferRecord& record);

}  // namespace velmora::hosts
