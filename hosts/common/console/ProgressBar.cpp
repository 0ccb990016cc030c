/*
 * Shows a transfer's progress as a line of text. The callback from consoleProgress creates its bar
 * once the total is known, asks due whether to draw, and sends render's line to the console.
 */
#include "hosts/common/console/ProgressBar.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "hosts/common/console/Console.h"

namespace velmora::hosts {
namespace {

constexpr int kWidth = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

ProgressBar::ProgressBar(std::string sLabel, std::uint64_t nTotal)
    : m_sLabel(std::move(sLabel)), m_nTotal(nTotal) {}

std::string formatSize(std::uint64_t nBytes) {
  if (nBytes < 1024) return std::to_string(nBytes) + " B";
  const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double dValue = static_cast<double>(nBytes) / 1024;
  int nUnit = 0;
  // 1536 bytes give 1.5 KiB and 1048576 give 1.0 MiB. The unit stops at index 3, the last in the
  // table, so larger sizes stay in TiB.
  while (dValue >= 1024 && nUnit < 3) {
    dValue /= 1024;
    ++nUnit;
  }
  char sText[32];
  std::snprintf(sText, sizeof sText, "%.1f %s", dValue, kUnits[nUnit]);
  return sText;
}

std::string ProgressBar::render(std::uint64_t nDone) const {
  const double dShare =
      m_nTotal == 0 ? 1.0 : static_cast<double>(nDone) / static_cast<double>(m_nTotal);
  // The cast rounds down: 512 of 1024 fills 10 of 20 places, and 1023 of 1024 fills 19 and shows
  // 99%.
  const int nFilled = static_cast<int>(dShare * kWidth);
  std::string sBar = '[' + std::string(static_cast<std::size_t>(nFilled), '#') +
                     std::string(static_cast<std::size_t>(kWidth - nFilled), '.') + "] ";
  char sPercent[8];
  std::snprintf(sPercent, sizeof sPercent, "%3d%%", static_cast<int>(dShare * 100));
  return sBar + sPercent + "  " + formatSize(nDone) + " of " + formatSize(m_nTotal) + "  " +
         m_sLabel;
}

bool ProgressBar::due(std::uint64_t nDone, Clock::time_point now) {
  // The first call and those at the full total pass whatever the time, so the finished bar is not
  // lost to the interval.
  if (m_bDrawn && nDone < m_nTotal && now - m_lastDrawn < kRedrawInterval) return false;
  m_bDrawn = true;
  m_lastDrawn = now;
  return true;
}

ProgressReport consoleProgress(Console& console, const std::string& sLabel, std::uint64_t nTotal) {
  // Shared, so that copies of the returned callback use one bar and one redraw time.
  auto bar = std::make_shared<std::optional<ProgressBar>>();
  if (nTotal > 0) bar->emplace(printable(sLabel), nTotal);
  return [&console, bar, sShown = printable(sLabel)](std::uint64_t nDone, std::uint64_t nKnown) {
    // Nothing is drawn while the total is unknown; the first total above zero is kept.
    if (!*bar && nKnown > 0) bar->emplace(sShown, nKnown);
    if (*bar && (*bar)->due(nDone, ProgressBar::Clock::now())) {
      console.progress((*bar)->render(nDone), false);
    }
  };
}

}  // namespace velmora::hosts
