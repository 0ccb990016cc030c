// What both network hosts do around their serving core to be left running: with no console the
// plug-in's notices are acknowledged and logged, every contact's request leaves an audit line,
// the share is served from the start, and a reloaded configuration moves the share.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/console/Audit.h"
#include "hosts/common/console/HostCommandLine.h"
#include "hosts/common/console/Log.h"
#include "hosts/common/console/ServiceOptions.h"
#include "hosts/common/console/ServingHost.h"

namespace velmora::hosts {

class HostService {
 public:
  /// bConsole: standard input is a terminal. Without one no notice waits for Enter, and (unless
  /// --unattended asked for them on the console) notices become log lines. Call before the
  /// plug-in starts: it sets local's unattended answers.
  HostService(Log& log, LocalSettings& local, bool bConsole);

  /// Audits serving's requests; when settings name a share, serves it. Raises
  /// std::runtime_error with the plug-in's reason when that fails.
  void start(ServingHost& serving, const ServiceSettings& settings);
  /// Applies what a re-read configuration changes here: the log's level, a new share.
  void reload(ServingHost& serving, const ServiceSettings& settings);

  /// Logs how a transfer ended (its audit line).
  void transferEnded(const TransferRecord& record) {
    m_log.write(kAuditLevel, auditTransferEnd(record));
  }

  Log& log() { return m_log; }

 private:
  Log& m_log;
  std::shared_ptr<std::string> m_pServeFolder = std::make_shared<std::string>();
  std::optional<std::filesystem::path> m_served;
};

/// The line that tells a contact a file was sent whole, with the SHA-256 of what was sent, so
/// that they can check what arrived.
std::string transferDoneLine(const TransferRecord& record);

}  // namespace velmora::hosts
