#include "browse/DirectoryView.h"

#include "browse/NameOrder.h"
#include "browse/PathRules.h"

namespace velmora::browse {

SortedEntries SortedEntries::from(const platform::NameList& names, platform::Services& services) {
  // Lower-case every name in one call: the names lie back to back and lower-casing keeps
  // lengths, so each lower-cased name sits at its name's offsets.
  const Text sLower = services.toLower(names.chars());
  const std::vector<std::uint32_t> order = sortedOrder(names, sLower);

  SortedEntries sorted;
  sorted.m_names.reserve(names.size(), names.chars().size());
  sorted.m_sLower.reserve(sLower.size());
  for (const std::uint32_t i : order) {
    sorted.m_names.add(names.name(i), names.isLink(i));
    sorted.m_sLower += names.slice(sLower, i);
  }
  return sorted;
}

DirectoryView::DirectoryView(platform::Services& services, Text sStartPath)
    : m_services(services),
      m_sDirectoryPath(normalizedDirectory(sStartPath)),
      m_sFilePath(m_sDirectoryPath) {
  setDrive(m_sDirectoryPath);
}

std::shared_ptr<const DirectorySnapshot> DirectoryView::read(const Text& sPath) {
  platform::DirectoryContents contents = m_services.readDirectory(sPath);
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->sPath = sPath;
  snapshot->subdirectories = SortedEntries::from(contents.subdirectories, m_services);
  snapshot->files = SortedEntries::from(contents.files, m_services);
  snapshot->nPass = ++m_nPasses;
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

void DirectoryView::refreshDirectoryList() {
  m_directory = read(m_sDirectoryPath);
}

const DirectorySnapshot& DirectoryView::directorySnapshot() {
  if (!m_directory) m_directory = read(m_sDirectoryPath);
  return *m_directory;
}

const SortedEntries& DirectoryView::subdirectories() {
  return directorySnapshot().subdirectories;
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
  return fileSnapshot().files;
}

void DirectoryView::setDrive(TextView sPath) {
  if (sPath.size() >= 2 && sPath[1] == u':') m_sDrive = Text(sPath.substr(0, 2));
}

}  // namespace velmora::browse
