/*
 * Formats the audit events of a network host as single lines of text. auditRequest and
 * auditTransferEnd each build and return a string; writing it to the log is left to the caller.
 * Free text from the records goes through quoteForLog, while numbers and the fixed outcome words
 * are appended bare.
 */
#include "hosts/common/console/Audit.h"

#include <cstdio>

#include "hosts/common/console/Log.h"

namespace velmora::hosts {
namespace {

std::string_view endingName(TransferEnding ending) {
  switch (ending) {
    case TransferEnding::Acknowledged:
      return "acknowledged";
    case TransferEnding::Cut:
      return "cut";
    case TransferEnding::TimedOut:
      return "timed-out";
    case TransferEnding::Stopped:
      return "stopped";
  }
  // Reached just by a value outside the enumeration, since the switch returns for each of its
  // members.
  return "unknown";
}

std::string outcomeFields(const RequestOutcome& outcome) {
  // One overload for each alternative of RequestOutcome: a new alternative without its own
  // overload here does not compile.
  struct Fields {
    std::string operator()(const Listed& listed) const {
      return "outcome=listed entries=" + std::to_string(listed.nEntries);
    }
    std::string operator()(const Offered& offered) const {
      return "outcome=offered name=" + quoteForLog(offered.sName) +
             " size=" + std::to_string(offered.nSize);
    }
    std::string operator()(const Refused& refused) const {
      return "outcome=refused reason=" + quoteForLog(refused.sReason);
    }
    std::string operator()(const Answered& answered) const {
      return "outcome=answered what=" + quoteForLog(answered.sWhat);
    }
  };
  return std::visit(Fields{}, outcome);
}

}  // namespace

std::string auditRequest(std::string_view sContact, std::string_view sRequest,
                         const RequestOutcome& outcome) {
  return "request contact=" + quoteForLog(sContact) + " request=" + quoteForLog(sRequest) + " " +
         outcomeFields(outcome);
}

std::string auditTransferEnd(const TransferRecord& record) {
  char seconds[32];
  // Milliseconds to seconds with three decimals, so 1250 ms is written as 1.250 and nothing of the
  // count is rounded away.
  std::snprintf(seconds, sizeof seconds, "%.3f",
                static_cast<double>(record.elapsed.count()) / 1000.0);
  return "transfer contact=" + quoteForLog(record.sContact) + " name=" + quoteForLog(record.sName) +
         " outcome=" + std::string(endingName(record.ending)) +
         " bytes=" + std::to_string(record.nBytes) + " size=" + std::to_string(record.nSize) +
         " seconds=" + seconds + " sha256=" + quoteForLog(record.sSha256);
}

}  // namespace velmora::hosts
