// The bar a transfer shows while it runs: "[#########...........]  45%  1.4 of 3.0 MiB  name",
// and the console report that draws it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::hosts {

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

class Console;

/// What a transfer reports its progress to: a bar for the label on the console, redrawn when
/// due. A total of 0 (not known yet: a download learns it from the answer's headers) is taken
/// from the first report that names one; nothing is drawn before.
using ProgressReport = std::function<void(std::uint64_t nDone, std::uint64_t nTotal)>;
ProgressReport consoleProgress(Console& console, const std::string& sLabel, std::uint64_t nTotal);

/// "512 B", "3.4 KiB", "1.0 MiB", "2.5 GiB".
std::string formatSize(std::uint64_t nBytes);

}  // namespace velmora::hosts
