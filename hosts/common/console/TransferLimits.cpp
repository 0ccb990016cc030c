/*
 * Turns command-line options into transfer limits, words the refusals that quote them, and watches
 * the pace of a transfer. RateWatch keeps recent samples of time and bytes done; tooSlow compares
 * the newest count with one about a window old, and reason then puts that same measurement into
 * words.
 */
#include "hosts/common/console/TransferLimits.h"

#include "hosts/common/console/HostCommandLine.h"
#include "hosts/common/console/ProgressBar.h"

namespace velmora::hosts {
namespace {

// The option's number when it lies within the bounds; else sError says so.
template <typename Number>
Number boundedNumber(const std::string& sArg, const std::string& sValue, Number nLeast,
                     Number nMost, std::string& sError) {
  // After a bad value the number returned means nothing; the caller has to look at sError.
  Number nValue{};
  if (!parseNumber(sValue, nValue) || nValue < nLeast || nValue > nMost) {
    sError = "bad " + sArg + " " + sValue + " (want " + std::to_string(nLeast) + " to " +
             std::to_string(nMost) + ")";
  }
  return nValue;
}

// The least time between two samples a pace watch keeps.
constexpr std::chrono::seconds kSampleSpacing{1};

}  // namespace

// The result says whether the option is one of these, not whether its value was good: a bad value
// also gives true, with sError set.
bool takeTransferOption(const std::string& sArg, const std::string& sValue, TransferLimits& limits,
                        std::string& sError) {
  TransferLimits taken = limits;
  if (sArg == "--max-download-mib") {
    taken.nMaxDownload =
        boundedNumber<std::uint64_t>(sArg, sValue, 1, 1024 * 1024, sError) * 1024 * 1024;
  } else if (sArg == "--max-transfers") {
    taken.nMaxTransfers = boundedNumber<std::size_t>(sArg, sValue, 1, 64, sError);
  } else if (sArg == "--min-transfer-rate") {
    taken.nMinBytesPerSecond =
        boundedNumber<std::uint64_t>(sArg, sValue, 0, 1024 * 1024, sError) * 1024;
  } else if (sArg == "--stall-seconds") {
    taken.window = std::chrono::seconds(boundedNumber<long>(sArg, sValue, 1, 86400, sError));
  } else {
    return false;
  }
  // sError must be empty on entry, since text left from an earlier option would keep this one from
  // being stored.
  if (sError.empty()) limits = taken;
  return true;
}

std::string transferOptionsUsage() {
  return "  --max-download-mib N     the largest file accepted from a contact (default 1024)\n"
         "  --max-transfers N        how many transfers run at once (default 4)\n"
         "  --min-transfer-rate KIB  a transfer slower than KIB KiB/s over the window is cut\n"
         "                           (default 1; 0: only one that stands still)\n"
         "  --stall-seconds S        the window of that pace, and the wait to connect (default "
         "60)\n";
}

std::string overSizeLimit(const TransferLimits& limits) {
  return "over the limit of " + formatSize(limits.nMaxDownload) + " (--max-download-mib)";
}

std::string atTransferLimit(const TransferLimits& limits) {
  return "the limit of " + std::to_string(limits.nMaxTransfers) +
         " transfers at once is reached (--max-transfers)";
}

RateWatch::RateWatch(std::uint64_t nMinBytesPerSecond, std::chrono::seconds window)
    : m_nMinBytesPerSecond(nMinBytesPerSecond), m_window(window) {}

// With a 60 s window and 1024 bytes/s, a transfer needs 61440 bytes between samples 60 s apart;
// 50000 is too slow. The watch begins with the first call, not at construction.
bool RateWatch::tooSlow(Clock::time_point now, std::uint64_t nDone) {
  // The spacing bounds the queue however often this is called.
  if (m_samples.empty() || now - m_samples.back().first >= kSampleSpacing) {
    m_samples.emplace_back(now, nDone);
  }
  // Keep one sample at or before the start of the window, and those within it.
  while (m_samples.size() > 1 && m_samples[1].first <= now - m_window) m_samples.pop_front();
  const auto& [oldest, nThen] = m_samples.front();
  // No verdict before a full window has been seen.
  if (now - oldest < m_window) return false;
  // A count that went backwards is taken as nothing moved, which avoids unsigned wrap-around.
  m_nMovedInWindow = nDone >= nThen ? nDone - nThen : 0;
  const auto nSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - oldest).count();
  // With a minimum of 0 the second test cannot hold, so only a standstill counts.
  return m_nMovedInWindow == 0 ||
         m_nMovedInWindow < m_nMinBytesPerSecond * static_cast<std::uint64_t>(nSeconds);
}

// Meaningful only after tooSlow has returned true, as it words the amount stored there.
std::string RateWatch::reason() const {
  const auto nWindow = std::chrono::duration_cast<std::chrono::seconds>(m_window).count();
  if (m_nMovedInWindow == 0) return "nothing moved for " + std::to_string(nWindow) + " s";
  return "slower than " + formatSize(m_nMinBytesPerSecond) + "/s over " + std::to_string(nWindow) +
         " s (" + formatSize(m_nMovedInWindow) + " moved)";
}

}  // namespace velmora::hosts
