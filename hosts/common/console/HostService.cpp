/*
 * Ties a serving host to the log and to the share. The constructor, start and reload hand out one
 * shared string, m_pServeFolder, so the unattended answers and the serving host refer to the same
 * folder text. m_served remembers the folder last served with success, which lets reload tell a
 * new share from the current one.
 */
#include "hosts/common/console/HostService.h"

#include <stdexcept>

#include "hosts/common/console/ProgressBar.h"

namespace velmora::hosts {

HostService::HostService(Log& log, LocalSettings& local, bool bConsole) : m_log(log) {
  local.answers.pServeFolder = m_pServeFolder;
  if (bConsole) return;
  // Tested before the flag is forced on below, because afterwards a given --unattended could not
  // be told from the default.
  if (!local.answers.bAcknowledgeNotices) {
    local.answers.noticeLines = [&log](const std::string& sLine) {
      log.notice("plug-in: " + escapeForLog(sLine));
    };
  }
  local.answers.bAcknowledgeNotices = true;
}

void HostService::start(ServingHost& serving, const ServiceSettings& settings) {
  // The observer keeps this, so the service must outlive the requests it audits.
  serving.observeRequests([this](const std::string& sIdentity, const std::string& sRequest,
                                 const RequestOutcome& outcome) {
    m_log.write(kAuditLevel, auditRequest(sIdentity, sRequest, outcome));
  });
  if (!settings.serveFolder) return;
  if (const auto sError = serving.serveAt(*settings.serveFolder, m_pServeFolder)) {
    throw std::runtime_error(*sError);
  }
  m_served = settings.serveFolder;
  m_log.notice("serving " + quoteForLog(m_served->string()));
}

void HostService::reload(ServingHost& serving, const ServiceSettings& settings) {
  m_log.setThreshold(settings.logLevel);
  // Settings without a share leave the current one served.
  if (!settings.serveFolder || settings.serveFolder == m_served) return;
  const std::filesystem::path folder = *settings.serveFolder;
  serving.serveAtLater(folder, m_pServeFolder, [this, folder](std::optional<std::string> sError) {
    if (sError) {
      m_log.error("the new share is not served: " + escapeForLog(*sError));
      return;
    }
    // Set on success alone, so a share that failed is tried again at the next reload.
    m_served = folder;
    m_log.notice("serving " + quoteForLog(folder.string()));
  });
}

std::string transferDoneLine(const TransferRecord& record) {
  return "Sent " + record.sName + " (" + formatSize(record.nSize) + "), SHA-256 " + record.sSha256;
}

}  // namespace velmora::hosts
