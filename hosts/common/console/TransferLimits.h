// The limits a console host puts on file transfers, the same on every network: the largest file
// taken from a contact, how many transfers run at once, and the pace below which a transfer is
// cut (less than a floor of bytes a second over a window of seconds), with the command-line
// options that set them and the watch that applies the pace to one transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace velmora::hosts {

struct TransferLimits {
  std::uint64_t nMaxDownload = 1024ull * 1024 * 1024;
  std::size_t nMaxTransfers = 4;
  std::uint64_t nMinBytesPerSecond = 1024;
  std::chrono::seconds window{60};
};

/// Takes --max-download-mib, --max-transfers, --min-transfer-rate or --stall-seconds with its
/// value: true when sArg is one of them. sError says why a value cannot be used.
bool takeTransferOption(const std::string& sArg, const std::string& sValue, TransferLimits& limits,
                        std::string& sError);

/// The lines of --help for the transfer options.
std::string transferOptionsUsage();

/// The console's words for the limits, said once: "over the limit of 1.0 GiB
/// (--max-download-mib)", "the limit of 4 transfers at once is reached (--max-transfers)".
std::string overSizeLimit(const TransferLimits& limits);
std::string atTransferLimit(const TransferLimits& limits);

/// The pace of one transfer, sampled as it runs: too slow once less than the floor, or nothing
/// at all, moved over the last whole window. It may be asked as often as a transfer likes (a
/// download's progress comes many times a second): it keeps at most one sample a second, so
/// what it holds stays bounded by the window.
class RateWatch {
 public:
  using Clock = std::chrono::steady_clock;

  RateWatch(std::uint64_t nMinBytesPerSecond, std::chrono::seconds window);

  /// Records the bytes moved so far; true when the last window was too slow.
  bool tooSlow(Clock::time_point now, std::uint64_t nDone);
  /// Why the transfer is cut: "slower than 1.0 KiB/s over 60 s (312 B moved)".
  std::string reason() const;

 private:
  std::uint64_t m_nMinBytesPerSecond;
  Clock::duration m_window;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> m_samples;
  std::uint64_t m_nMovedInWindow = 0;
};

}  // namespace velmora::hosts
