#include "browse/Boundary.h"

#include "platform/Error.h"
#include "platform/PathRules.h"
#include "platform/Text.h"

namespace velmora::browse {
namespace {

// A full path: a drive letter, a colon and a backslash, or a network path "\\host\share".
bool isFullPath(TextView sPath) {
  const bool bDrive = sPath.size() >= 3 && sPath[1] == u':' && sPath[2] == u'\\' &&
                      ((sPath[0] | 0x20) >= u'a' && (sPath[0] | 0x20) <= u'z');
  const bool bNetwork = sPath.size() > 2 && sPath.substr(0, 2) == u"\\\\";
  return bDrive || bNetwork;
}

// The components of a path after its drive or the "\\" of a network path; nothing for a path
// with an empty, "." or ".." component, which would name one place by two spellings.
std::optional<Names> splitNames(TextView sRest) {
  Names names;
  if (sRest.empty()) return names;
  std::size_t nBegin = 0;
  for (;;) {
    const std::size_t nEnd = std::min(sRest.find(u'\\', nBegin), sRest.size());
    const TextView sName = sRest.substr(nBegin, nEnd - nBegin);
    if (sName.empty() || sName == u"." || sName == u"..") return std::nullopt;
    names.emplace_back(sName);
    if (nEnd == sRest.size()) return names;
    nBegin = nEnd + 1;
  }
}

}  // namespace

Boundary::Boundary(platform::Services& services, const Text& sRootDir)
    : m_services(services),
      m_keptFiles(services),
      m_sRoot(platform::normalizedDirectory(sRootDir)),
      m_sLowerRoot(services.toLower(m_sRoot)) {
  const std::size_t nRestStart = m_sRoot.starts_with(u"\\\\") ? 2 : 3;
  if (!isFullPath(sRootDir) || !splitNames(TextView(m_sRoot).substr(nRestStart))) {
    throw Error(ErrorNumber::PathNotFound, sRootDir);
  }
  m_sCeiling = platform::cutForm(m_sRoot);
  m_root = services.openDirectory(m_sRoot);
  // The own folder is known by what it is, not by how it is spelled: a share may reach it
  // under another name, through a link, or hold it as a whole drive.
  try {
    m_ownFolder = services.openDirectory(services.ownFolder())->identity();
  } catch (const Error&) {
    // No own folder to be opened holds no kept file either.
  }
}

std::optional<Names> Boundary::namesBelowRoot(TextView sPath) const {
  const Text sLowerPath = m_services.toLower(Text(sPath));
  if (sLowerPath == m_sLowerRoot) return Names();
  const std::size_t nRoot = m_sLowerRoot.size();
  // "E:\Share" holds "E:\Share\A", not "E:\SharePrivate"; a drive root "E:\" holds "E:\A".
  const bool bAtDriveRoot = m_sLowerRoot.back() == u'\\';
  const bool bBelow = sLowerPath.size() > nRoot && sLowerPath.starts_with(m_sLowerRoot) &&
                      (bAtDriveRoot || sLowerPath[nRoot] == u'\\');
  if (!bBelow) return std::nullopt;
  return splitNames(sPath.substr(bAtDriveRoot ? nRoot : nRoot + 1));
}

Text Boundary::pathOf(const Names& names) const {
  Text sPath = m_sRoot;
  for (const Text& sName : names) sPath = platform::joinPath(sPath, sName);
  return sPath;
}

Text Boundary::parentOf(const Text& sPath, const Names& names) const {
  if (sPath.size() <= 2 || names.empty()) return sPath;
  const std::size_t k = platform::lastCutPosition(sPath);
  if (k == TextView::npos || k == 1) return sPath;
  const Text sCut = sPath.substr(0, k);
  if (sCut == m_sCeiling) return sPath;
  return platform::normalizedDirectory(sCut);
}

std::optional<DirectoryPass> Boundary::read(const Names& names, platform::Entries entries,
                                            platform::FileBatchListener* pListener) const {
  const std::unique_ptr<platform::DirectoryHandle> directory =
      m_services.openBeneath(*m_root, names);
  if (!directory) return std::nullopt;
  return DirectoryPass{m_services.readOpenedDirectory(*directory, entries, pListener),
                       directory->identity()};
}

bool Boundary::opens(const Names& names) const {
  return m_services.openBeneath(*m_root, names) != nullptr;
}

bool Boundary::isKeptFile(const platform::ObjectIdentity& folder, TextView sName) const {
  return m_ownFolder && folder == *m_ownFolder &&
         m_keptFiles.isKept(m_services.toLower(Text(sName)));
}

bool Boundary::admits(const SortedEntries& entries, std::size_t i, const Names& directory) const {
  const std::optional<platform::ObjectIdentity>& served = entries.served();
  if (!served) return false;  // read for the local user, not through the boundary
  if (m_ownFolder && *served == *m_ownFolder && m_keptFiles.isKept(entries.lowerName(i))) {
    return false;
  }
  if (!entries.isLink(i)) return true;
  Names names = directory;
  names.emplace_back(entries.name(i));
  const platform::Resolved target = m_services.resolveBeneath(*m_root, names);
  switch (target.kind) {
    case platform::Resolved::Kind::Directory:
      return true;
    case platform::Resolved::Kind::PlainFile:
      return !isKeptFile(target.folder, target.sName);
    case platform::Resolved::Kind::None:
      break;
  }
  return false;
}

bool Boundary::offersFile(const Names& directory, TextView sName) const {
  Names names = directory;
  names.emplace_back(sName);
  const platform::Resolved target = m_services.resolveBeneath(*m_root, names);
  return target.kind == platform::Resolved::Kind::PlainFile &&
         !isKeptFile(target.folder, target.sName);
}

}  // namespace velmora::browse
