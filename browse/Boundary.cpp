#include "browse/Boundary.h"

#include "browse/PathRules.h"
#include "platform/Error.h"
#include "platform/Text.h"

namespace velmora::browse {
namespace {

// The kept files' names are ASCII, so a lower-cased name is compared with them without regard
// to ASCII case.
bool isTemporaryOf(TextView sLowerName, TextView sKept) {
  return sLowerName.size() > sKept.size() + 1 && sLowerName[sKept.size()] == u'.' &&
         equalsIgnoringAsciiCase(sLowerName.substr(0, sKept.size()), sKept);
}

// A full path: a drive letter, a colon and a backslash, or a network path "\\host\share".
bool isFullPath(TextView sPath) {
  const bool bDrive = sPath.size() >= 3 && sPath[1] == u':' && sPath[2] == u'\\' &&
                      ((sPath[0] | 0x20) >= u'a' && (sPath[0] | 0x20) <= u'z');
  const bool bNetwork = sPath.size() > 2 && sPath.substr(0, 2) == u"\\\\";
  return bDrive || bNetwork;
}

// The components of a path after its drive or the "\\" of a network path; nothing for a path
// with an empty, "." or ".." component, which would name one place by two spellings.
std::optional<std::vector<Text>> splitNames(TextView sRest) {
  std::vector<Text> names;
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

bool isKeptFileTemporary(TextView sLowerName) {
  return isTemporaryOf(sLowerName, kSettingsFileName) ||
         isTemporaryOf(sLowerName, kListingFileName);
}

bool isKeptFileName(TextView sLowerName) {
  return equalsIgnoringAsciiCase(sLowerName, kSettingsFileName) ||
         equalsIgnoringAsciiCase(sLowerName, kListingFileName) || isKeptFileTemporary(sLowerName);
}

Boundary::Boundary(platform::Services& services, const Text& sRootDir)
    : m_services(services),
      m_sRoot(normalizedDirectory(sRootDir)),
      m_sLowerRoot(services.toLower(m_sRoot)) {
  const std::size_t nRestStart = m_sRoot.starts_with(u"\\\\") ? 2 : 3;
  if (!isFullPath(sRootDir) || !splitNames(TextView(m_sRoot).substr(nRestStart))) {
    throw Error(ErrorNumber::PathNotFound, sRootDir);
  }
  m_sCeiling = cutForm(m_sRoot);
  m_root = services.openDirectory(m_sRoot);
  // The own folder is known by what it is, not by how it is spelled: a share may reach it
  // under another name, through a link, or hold it as a whole drive.
  try {
    m_ownFolder = services.openDirectory(services.ownFolder())->identity();
  } catch (const Error&) {
    // No own folder to be opened holds no kept file either.
  }
}

std::optional<std::vector<Text>> Boundary::namesBelowRoot(TextView sPath) const {
  const Text sLowerPath = m_services.toLower(Text(sPath));
  if (sLowerPath == m_sLowerRoot) return std::vector<Text>();
  const std::size_t nRoot = m_sLowerRoot.size();
  // "E:\Share" holds "E:\Share\A", not "E:\SharePrivate"; a drive root "E:\" holds "E:\A".
  const bool bAtDriveRoot = m_sLowerRoot.back() == u'\\';
  const bool bBelow = sLowerPath.size() > nRoot && sLowerPath.starts_with(m_sLowerRoot) &&
                      (bAtDriveRoot || sLowerPath[nRoot] == u'\\');
  if (!bBelow) return std::nullopt;
  return splitNames(sPath.substr(bAtDriveRoot ? nRoot : nRoot + 1));
}

Text Boundary::pathOf(const std::vector<Text>& names) const {
  Text sPath = m_sRoot;
  for (const Text& sName : names) sPath = joinPath(sPath, sName);
  return sPath;
}

Text Boundary::parentOf(const Text& sPath) const {
  if (sPath.size() <= 2) return sPath;
  const std::size_t k = lastCutPosition(sPath);
  if (k == TextView::npos || k == 1) return sPath;
  const Text sCut = sPath.substr(0, k);
  if (sCut == m_sCeiling) return sPath;
  Text sParent = normalizedDirectory(sCut);
  return namesBelowRoot(sParent) ? sParent : sPath;
}

std::optional<DirectoryPass> Boundary::read(const Text& sPath, platform::Entries entries) {
  const std::optional<std::vector<Text>> names = namesBelowRoot(sPath);
  if (!names) return std::nullopt;
  const std::unique_ptr<platform::DirectoryHandle> directory =
      m_services.openBeneath(*m_root, *names);
  if (!directory) return std::nullopt;
  return DirectoryPass{m_services.readOpenedDirectory(*directory, entries), directory->identity()};
}

bool Boundary::opens(const Text& sPath) {
  const std::optional<std::vector<Text>> names = namesBelowRoot(sPath);
  return names && m_services.openBeneath(*m_root, *names) != nullptr;
}

bool Boundary::isKeptFile(const platform::ObjectIdentity& folder, TextView sName) const {
  return m_ownFolder && folder == *m_ownFolder && isKeptFileName(m_services.toLower(Text(sName)));
}

bool Boundary::admits(const SortedEntries& entries, std::size_t i, TextView sDirectory) const {
  const std::optional<platform::ObjectIdentity>& served = entries.served();
  if (!served) return false;  // read for the local user, not through the boundary
  if (m_ownFolder && *served == *m_ownFolder && isKeptFileName(entries.lowerName(i))) {
    return false;
  }
  if (!entries.isLink(i)) return true;
  std::optional<std::vector<Text>> names = namesBelowRoot(sDirectory);
  if (!names) return false;
  names->emplace_back(entries.name(i));
  const platform::Resolved target = m_services.resolveBeneath(*m_root, *names);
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

bool Boundary::offersFile(TextView sPath) const {
  const std::optional<std::vector<Text>> names = namesBelowRoot(sPath);
  if (!names || names->empty()) return false;
  const platform::Resolved target = m_services.resolveBeneath(*m_root, *names);
  return target.kind == platform::Resolved::Kind::PlainFile &&
         !isKeptFile(target.folder, target.sName);
}

void Boundary::settle(DirectoryView& view, Refresh refresh) const {
  // A list that the local user's window read by path is not one a contact may be shown (its
  // entries are never admitted): it is read again through the boundary when needed.
  view.readAgainUnlessServed();
  std::optional<std::vector<Text>> names = namesBelowRoot(view.directoryPath());
  if (names) {
    bool bThere = false;
    switch (refresh) {
      case Refresh::None:
        bThere = m_services.openBeneath(*m_root, *names) != nullptr;
        break;
      case Refresh::Subdirectories:
        bThere = view.tryRefreshForRequest(platform::Entries::Subdirectories);
        break;
      case Refresh::All:
        bThere = view.tryRefreshForRequest(platform::Entries::All);
        break;
    }
    if (bThere) return;
    if (names->empty()) throw Error(ErrorNumber::PathNotFound, m_sRoot);  // the root is gone
    names->pop_back();
  } else {
    names.emplace();
  }
  // Each step up is read as the view moves there: the first that can be read is where the
  // request starts.
  while (!view.tryDirectoryPath(pathOf(*names))) {
    if (names->empty()) throw Error(ErrorNumber::PathNotFound, m_sRoot);
    names->pop_back();
  }
  view.setFilePath(view.directoryPath());
}

}  // namespace velmora::browse
