// The bar a transfer shows while it runs: "[#########...........]  45%  1.4 of 3.0 MiB  name".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::irc {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressBar(std::string sLabel, std::uint64_t nTotal);

  /// The bar for nDone bytes.
  std::string render(std::uint64_t nDone) const;
  /// True when the bar is worth drawing again: the first time, at the end, and otherwise at
  /// most five times a second.
  bool due(std::uint64_t nDone, Clock::time_point now);

 private:
  std::string m_sLabel;
  std::uint64_t m_nTotal;
  Clock::time_point m_lastDrawn{};
  bool m_bDrawn = false;
};

/// "512 B", "3.4 KiB", "1.0 MiB", "2.5 GiB".
std::string formatSize(std::uint64_t nBytes);

}  // namespace velmora::irc
