#include "browse/DirectoryView.h"

#include "browse/NameOrder.h"
#include "browse/PathRules.h"
#include "platform/Error.h"

namespace velmora::browse {

SortedEntries::SortedEntries(platform::NameList names,
                             std::optional<platform::ObjectIdentity> served)
    : m_names(std::move(names)), m_served(served) {
  if (m_names.hasLowerCase()) {
    m_sLower = m_names.takeLowerCase();
    m_bHasLower = true;
  }
}

void SortedEntries::order(platform::Services& services, SortSpace& space) const {
  if (m_bOrdered) return;
  // Lower-case every name in one call: the names lie back to back and lower-casing keeps
  // lengths, so each lower-cased name sits at its name's offsets.
  if (!m_bHasLower) m_sLower = services.toLower(m_names.chars());
  m_bHasLower = true;
  m_order =
      sortedOrder(m_names, m_sLower, space,
                  [&](const std::function<void()>& first, const std::function<void()>& second) {
                    services.runBoth(first, second);
                  });
  m_spans.resize(m_order.size());
  const char16_t* const pChars = m_names.chars().data();
  for (std::size_t i = 0; i < m_order.size(); ++i) {
    const TextView sName = m_names.name(m_order[i]);
    m_spans[i] = {static_cast<std::uint32_t>(sName.data() - pChars),
                  static_cast<std::uint32_t>(sName.size())};
  }
  m_bOrdered = true;
}

std::pair<std::size_t, std::size_t> SortedEntries::findLower(TextView sLowerName) const {
  // The first position whose lower-cased name is not below sLowerName, then the first one
  // past it; list order is lower-cased name first.
  auto firstWhere = [&](auto&& isPast) {
    std::size_t nLow = 0;
    std::size_t nHigh = size();
    while (nLow < nHigh) {
      const std::size_t nMiddle = nLow + (nHigh - nLow) / 2;
      if (isPast(lowerName(nMiddle))) {
        nHigh = nMiddle;
      } else {
        nLow = nMiddle + 1;
      }
    }
    return nLow;
  };
  const std::size_t nFirst = firstWhere([&](TextView s) { return s >= sLowerName; });
  const std::size_t nLast = firstWhere([&](TextView s) { return s > sLowerName; });
  return {nFirst, nLast};
}

DirectoryView::DirectoryView(platform::Services& services, Text sStartPath)
    : m_services(services),
      m_pathSource(services),
      m_sDirectoryPath(normalizedDirectory(sStartPath)),
      m_sFilePath(m_sDirectoryPath) {
  setDrive(m_sDirectoryPath);
}

std::shared_ptr<const DirectorySnapshot> DirectoryView::tryRead(const Text& sPath) {
  std::optional<DirectoryPass> pass = m_pSource->read(sPath);
  if (!pass) return nullptr;
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->sPath = sPath;
  snapshot->subdirectories = SortedEntries(std::move(pass->contents.subdirectories), pass->served);
  snapshot->files = SortedEntries(std::move(pass->contents.files), pass->served);
  snapshot->nPass = ++m_nPasses;
  return snapshot;
}

std::shared_ptr<const DirectorySnapshot> DirectoryView::read(const Text& sPath) {
  std::shared_ptr<const DirectorySnapshot> snapshot = tryRead(sPath);
  if (!snapshot) throw Error(ErrorNumber::PathNotFound, sPath);
  return snapshot;
}

bool DirectoryView::canShareDirectoryPass(const Text& sPath) const {
  return m_directory && m_directory->sPath == sPath &&
         (!m_file || m_file->sPath != sPath || m_directory->nPass >= m_file->nPass);
}

void DirectoryView::setDirectoryPath(TextView sPath) {
  if (sPath.empty()) return;
  Text sNewPath = normalizedDirectory(sPath);
  m_directory = read(sNewPath);
  m_sDirectoryPath = std::move(sNewPath);
}

bool DirectoryView::tryDirectoryPath(TextView sPath) {
  if (sPath.empty()) return false;
  Text sNewPath = normalizedDirectory(sPath);
  std::shared_ptr<const DirectorySnapshot> snapshot = tryRead(sNewPath);
  if (!snapshot) return false;
  m_directory = std::move(snapshot);
  m_sDirectoryPath = std::move(sNewPath);
  return true;
}

bool DirectoryView::tryRefreshDirectoryList() {
  std::shared_ptr<const DirectorySnapshot> snapshot = tryRead(m_sDirectoryPath);
  if (!snapshot) return false;
  m_directory = std::move(snapshot);
  return true;
}

void DirectoryView::refreshDirectoryList() {
  m_directory = read(m_sDirectoryPath);
}

const DirectorySnapshot& DirectoryView::directorySnapshot() {
  if (!m_directory) m_directory = read(m_sDirectoryPath);
  return *m_directory;
}

const SortedEntries& DirectoryView::subdirectories() {
  const SortedEntries& entries = directorySnapshot().subdirectories;
  entries.order(m_services, m_subdirectorySort);
  return entries;
}

Text DirectoryView::subdirectoryPath(std::size_t i) {
  return joinPath(m_sDirectoryPath, subdirectories().name(i));
}

void DirectoryView::setFilePath(TextView sPath) {
  Text sNewPath = normalizedDirectory(sPath);
  m_file = canShareDirectoryPass(sNewPath) ? m_directory : read(sNewPath);
  m_sFilePath = std::move(sNewPath);
}

void DirectoryView::refreshFileList() {
  const bool bShare = canShareDirectoryPass(m_sFilePath) && m_file != m_directory;
  m_file = bShare ? m_directory : read(m_sFilePath);
}

const DirectorySnapshot& DirectoryView::fileSnapshot() {
  if (!m_file) m_file = canShareDirectoryPass(m_sFilePath) ? m_directory : read(m_sFilePath);
  return *m_file;
}

const SortedEntries& DirectoryView::files() {
  const SortedEntries& entries = fileSnapshot().files;
  entries.order(m_services, m_fileSort);
  return entries;
}

void DirectoryView::setDrive(TextView sPath) {
  if (sPath.size() >= 2 && sPath[1] == u':') m_sDrive = Text(sPath.substr(0, 2));
}

}  // namespace velmora::browse
