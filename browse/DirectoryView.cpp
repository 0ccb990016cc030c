/*
 * Keeps a directory list and a file list, each backed by a shared constant snapshot of one
 * directory read. A path is normalised, read through the current source by tryRead and wrapped in
 * a snapshot, whose entries are sorted when the list is first asked for them. Both lists may point
 * at the same snapshot, and pass numbers tell which of two is the fresher. A null snapshot means
 * that the list is read at its next use.
 */
#include "browse/DirectoryView.h"

#include "browse/NameOrder.h"
#include "platform/Error.h"
#include "platform/PathRules.h"

namespace velmora::browse {

void SortedEntries::order(const LowerCaseTable& lower, SortSpace& space,
                          std::size_t nProcessors) const {
  // The table pointer doubles as the mark that the list is sorted. It is kept for later lookups,
  // so the table must outlive the entries.
  if (m_pLower) return;
  m_order = sortedOrder(m_names, lower, space, nProcessors, m_nPass);
  m_pLower = &lower;
}

// Two binary searches give the bounds: among a, b, b, c the name b gives {1, 3}, and a missing
// name gives two equal positions, an empty range. order() must have run first, since the table
// pointer is used here.
std::pair<std::size_t, std::size_t> SortedEntries::findLower(TextView sLowerName) const {
  // The first position whose lower-cased name is not below sLowerName, then the first one
  // past it; list order is lower-cased name first.
  auto firstWhere = [&](auto&& isPast) {
    std::size_t nLow = 0;
    std::size_t nHigh = size();
    while (nLow < nHigh) {
      const std::size_t nMiddle = nLow + (nHigh - nLow) / 2;
      if (isPast(m_pLower->compareLower(name(nMiddle), sLowerName))) {
        nHigh = nMiddle;
      } else {
        nLow = nMiddle + 1;
      }
    }
    return nLow;
  };
  const std::size_t nFirst = firstWhere([](int nOrder) { return nOrder >= 0; });
  const std::size_t nLast = firstWhere([](int nOrder) { return nOrder > 0; });
  return {nFirst, nLast};
}

// The file path is copied from the directory path member, which must therefore stay declared
// before it. Nothing is read here; both lists start without a snapshot.
DirectoryView::DirectoryView(platform::Services& services, Text sStartPath)
    : m_services(services),
      m_pathSource(services),
      m_sDirectoryPath(platform::normalizedDirectory(sStartPath)),
      m_sFilePath(m_sDirectoryPath) {
  setDrive(m_sDirectoryPath);
}

namespace {

// Loads the sort's first keys of a pass's files while the pass reads them.
class KeyingAhead final : public platform::FileBatchListener {
 public:
  KeyingAhead(const LowerCaseTable& lower, SortSpace& space, std::uint64_t nPass)
      : m_lower(lower), m_space(space), m_nPass(nPass) {}
  // Called with each batch during the read; the pass number ties the keys to the list that is
  // sorted later under the same number.
  void filesAdded(const platform::NameList& files, std::size_t nFirst) override {
    keyAhead(files, nFirst, m_lower, m_space, m_nPass);
  }

 private:
  const LowerCaseTable& m_lower;
  SortSpace& m_space;
  std::uint64_t m_nPass;
};

}  // namespace

std::shared_ptr<const DirectorySnapshot> DirectoryView::tryRead(const Text& sPath,
                                                                platform::Entries entries) {
  // Numbered before it is read, so that no two passes share a number, failed ones included.
  const std::uint64_t nPass = ++m_nPasses;
  std::optional<KeyingAhead> keying;
  // Keys are loaded into the file list's sort space, so a pass that asks for subdirectories alone
  // needs no listener.
  if (entries == platform::Entries::All) keying.emplace(lowerCase(), m_fileSort, nPass);
  std::optional<DirectoryPass> pass = m_pSource->read(sPath, entries, keying ? &*keying : nullptr);
  if (!pass) return nullptr;
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->sPath = sPath;
  snapshot->subdirectories =
      SortedEntries(std::move(pass->contents.subdirectories), pass->served, 0);
  snapshot->files = SortedEntries(std::move(pass->contents.files), pass->served, nPass);
  snapshot->nPass = nPass;
  snapshot->bHasFiles = entries == platform::Entries::All;
  return snapshot;
}

std::shared_ptr<const DirectorySnapshot> DirectoryView::read(const Text& sPath) {
  std::shared_ptr<const DirectorySnapshot> snapshot = tryRead(sPath, platform::Entries::All);
  if (!snapshot) throw Error(ErrorNumber::PathNotFound, sPath);
  return snapshot;
}

// An older pass must not replace a newer one: if the file list shows this path from pass 6, a
// directory pass 4 is refused. A file list of another path, or none, sets no such limit.
bool DirectoryView::canShareDirectoryPass(const Text& sPath) const {
  return m_directory && m_directory->bHasFiles && m_directory->sPath == sPath &&
         (!m_file || m_file->sPath != sPath || m_directory->nPass >= m_file->nPass);
}

void DirectoryView::setDirectoryPath(TextView sPath) {
  if (sPath.empty()) return;
  Text sNewPath = platform::normalizedDirectory(sPath);
  // The read comes before the path changes, so an Error leaves both path and snapshot as they
  // were.
  m_directory = read(sNewPath);
  m_sDirectoryPath = std::move(sNewPath);
}

bool DirectoryView::tryDirectoryPath(TextView sPath) {
  if (sPath.empty()) return false;
  Text sNewPath = platform::normalizedDirectory(sPath);
  std::shared_ptr<const DirectorySnapshot> snapshot = tryRead(sNewPath, platform::Entries::All);
  if (!snapshot) return false;
  m_directory = std::move(snapshot);
  m_sDirectoryPath = std::move(sNewPath);
  return true;
}

bool DirectoryView::PathSource::opens(const Text& sPath) {
  try {
    // The handle is a temporary and closes at once; the answer holds for this moment, and a later
    // read can still fail.
    return m_services.openDirectory(sPath) != nullptr;
  } catch (const Error&) {
    return false;
  }
}

bool DirectoryView::tryRefreshForRequest(platform::Entries entries) {
  readAgainWhenNeeded();
  // On failure this stays null while the path is kept, so the next use of the list tries the disk
  // again and raises if the directory is still missing.
  m_directory = tryRead(m_sDirectoryPath, entries);
  return m_directory != nullptr;
}

bool DirectoryView::tryMoveTo(TextView sPath) {
  if (sPath.empty()) return false;
  Text sNewPath = platform::normalizedDirectory(sPath);
  if (!m_pSource->opens(sNewPath)) return false;
  // The old snapshot belongs to the old path and must go along with it. The file list keeps its
  // own path and snapshot until a caller makes it follow.
  m_directory = nullptr;
  m_sDirectoryPath = std::move(sNewPath);
  return true;
}

void DirectoryView::readAgainWhenNeeded() {
  m_directory = nullptr;
  m_file = nullptr;
}

void DirectoryView::readAgainUnlessServed() {
  auto isUnserved = [](const std::shared_ptr<const DirectorySnapshot>& snapshot) {
    // Both lists of a snapshot carry the same served identity, so looking at the subdirectories is
    // enough for either.
    return snapshot && !snapshot->subdirectories.served();
  };
  if (isUnserved(m_directory)) m_directory = nullptr;
  if (isUnserved(m_file)) m_file = nullptr;
}

void DirectoryView::refreshDirectoryList() {
  m_directory = read(m_sDirectoryPath);
}

// A list that is to be read when needed has no pass. Where the other list shows the same
// directory and has none either, the one pass serves both.
const DirectorySnapshot& DirectoryView::directorySnapshot() {
  if (!m_directory) {
    m_directory = read(m_sDirectoryPath);
    // An existing file snapshot is left alone, since replacing it would refresh the file list
    // unasked.
    if (!m_file && m_sFilePath == m_sDirectoryPath) m_file = m_directory;
  }
  return *m_directory;
}

const SortedEntries& DirectoryView::subdirectories() {
  // The reference points into the snapshot, so callers must not keep it across a call that reads
  // again or lets the snapshot go.
  const SortedEntries& entries = directorySnapshot().subdirectories;
  entries.order(lowerCase(), m_subdirectorySort, processors());
  return entries;
}

Text DirectoryView::subdirectoryPath(std::size_t i) {
  return platform::joinPath(m_sDirectoryPath, subdirectories().name(i));
}

void DirectoryView::setFilePath(TextView sPath) {
  Text sNewPath = platform::normalizedDirectory(sPath);
  // As with the directory list, the path moves after the read has succeeded.
  m_file = canShareDirectoryPass(sNewPath) ? m_directory : read(sNewPath);
  m_sFilePath = std::move(sNewPath);
}

void DirectoryView::refreshFileList() {
  // If both lists already share one snapshot, reusing it would refresh nothing, so the disk is
  // read. After a directory refresh to pass 5, the first call here takes over pass 5 and a second
  // call reads pass 6.
  const bool bShare = canShareDirectoryPass(m_sFilePath) && m_file != m_directory;
  m_file = bShare ? m_directory : read(m_sFilePath);
}

void DirectoryView::followDirectoryList() {
  m_sFilePath = m_sDirectoryPath;
  // A snapshot without files would show an empty file list; null makes the list read its files
  // when they are needed.
  m_file = m_directory && m_directory->bHasFiles ? m_directory : nullptr;
}

const DirectorySnapshot& DirectoryView::fileSnapshot() {
  if (!m_file) {
    m_file = canShareDirectoryPass(m_sFilePath) ? m_directory : read(m_sFilePath);
    // The reverse sharing is sound because read() asks for all entries, so the snapshot serves the
    // directory list too.
    if (!m_directory && m_sDirectoryPath == m_sFilePath) m_directory = m_file;
  }
  return *m_file;
}

const SortedEntries& DirectoryView::files() {
  const SortedEntries& entries = fileSnapshot().files;
  entries.order(lowerCase(), m_fileSort, processors());
  return entries;
}

std::size_t DirectoryView::processors() {
  if (m_nProcessors == 0) m_nProcessors = m_services.usableProcessors();
  return m_nProcessors;
}

const LowerCaseTable& DirectoryView::lowerCase() {
  // The table is made once and stays in place, because sorted lists hold its address.
  if (!m_lower) m_lower.emplace(m_services);
  return *m_lower;
}

void DirectoryView::setDrive(TextView sPath) {
  // A network path has no colon in second place and leaves the drive as it was.
  if (sPath.size() >= 2 && sPath[1] == u':') m_sDrive = Text(sPath.substr(0, 2));
}

}  // namespace velmora::browse
