#include "browse/Share.h"

#include <deque>
#include <utility>

#include "browse/DropFile.h"
#include "browse/Listing.h"
#include "browse/RequestName.h"
#include "platform/Error.h"
#include "platform/PathRules.h"

namespace velmora::browse {

// One contact request. The view reads through it while it lasts; it knows, for each path the
// request meets, the names that lead there from the root, worked out from the path's text the
// first time (lower-cased and split once) or handed in by a step that built the path from names.
class Share::Request final : public DirectorySource {
 public:
  explicit Request(Share& share) : m_share(share), m_reading(share.m_view, *this) {}

  /// The names that lead to sPath, a path in the directory list's spelling; nothing for a
  /// path outside the root's tree.
  const std::optional<Names>& namesOf(const Text& sPath) {
    for (const auto& [sKnown, names] : m_places) {
      if (sKnown == sPath) return names;
    }
    return m_places.emplace_back(sPath, m_share.m_boundary.namesBelowRoot(sPath)).second;
  }
  /// Records the names of a path built from them.
  const Names& know(Text sPath, Names names) {
    return *m_places.emplace_back(std::move(sPath), std::move(names)).second;
  }

  std::optional<DirectoryPass> read(const Text& sPath, platform::Entries entries,
                                    platform::FileBatchListener* pListener) override {
    const std::optional<Names>& names = namesOf(sPath);
    return names ? m_share.m_boundary.read(*names, entries, pListener) : std::nullopt;
  }
  bool opens(const Text& sPath) override {
    const std::optional<Names>& names = namesOf(sPath);
    return names && m_share.m_boundary.opens(*names);
  }

 private:
  Share& m_share;
  // A request meets two or three paths; a deque keeps the names in place as more are added.
  std::deque<std::pair<Text, std::optional<Names>>> m_places;
  DirectoryView::ReadingThrough m_reading;
};

Share::Share(platform::Services& services, Boundary boundary, DirectoryView& view)
    : m_services(services), m_boundary(std::move(boundary)), m_view(view) {}

void Share::showRoot() {
  Request request(*this);
  // The lists read for the local user are let go before the root is read through the
  // boundary, so that two passes of a big root are never held at once.
  m_view.readAgainWhenNeeded();
  m_view.setDirectoryPath(m_boundary.root());
  m_view.followDirectoryList();
}

const Names& Share::settle(Request& request, Reading reading) {
  // A list that the local user's window read by path is not one a contact may be shown (its
  // entries are never admitted): it is read again through the boundary when needed.
  m_view.readAgainUnlessServed();
  const std::optional<Names>& current = request.namesOf(m_view.directoryPath());
  Names names;
  if (current) {
    bool bThere = false;
    switch (reading) {
      case Reading::Nothing:
        bThere = m_boundary.opens(*current);
        break;
      case Reading::Subdirectories:
        bThere = m_view.tryRefreshForRequest(platform::Entries::Subdirectories);
        break;
      case Reading::Everything:
        bThere = m_view.tryRefreshForRequest(platform::Entries::All);
        break;
    }
    if (bThere) return *current;
    if (current->empty()) throw Error(ErrorNumber::PathNotFound, m_boundary.root());  // gone
    names = *current;
    names.pop_back();
  }
  // Each step up is read as the view moves there: the first that can be read is where the
  // request starts.
  for (;;) {
    Text sStep = m_boundary.pathOf(names);
    const Names& step = request.know(sStep, names);
    if (m_view.tryDirectoryPath(sStep)) {
      m_view.followDirectoryList();
      return step;
    }
    if (names.empty()) throw Error(ErrorNumber::PathNotFound, m_boundary.root());
    names.pop_back();
  }
}

const Names& Share::fileListPlace(Request& request, const Names& directory) {
  const std::optional<Names>& names = request.namesOf(m_view.filePath());
  if (names) return *names;
  m_view.followDirectoryList();
  return directory;
}

Text Share::getFile(Text& sText) {
  Request request(*this);
  const Names& directory = fileListPlace(request, settle(request, Reading::Nothing));
  sText = requestName(sText, 5);
  const Text sWanted = m_services.toLower(sText);
  const SortedEntries& files = m_view.files();
  // Names that differ only in case cannot share a Windows directory, so at most one entry
  // matches; where they do share one, the last match in list order stands, as for a scan of
  // every entry. The matches lie together in list order, so a binary search finds them.
  const auto [nFirst, nEnd] = files.findLower(sWanted);
  if (nFirst == nEnd || !m_boundary.admits(files, nEnd - 1, directory)) {
    return u"Error, file does not exist";
  }
  // The list is as old as its last refresh: check where the file leads now, as it is offered.
  const TextView sEntry = files.name(nEnd - 1);
  if (!m_boundary.offersFile(directory, sEntry)) return u"Error, file does not exist";
  Text sAnswer = u"Downloading file '";
  sAnswer += sEntry;
  sAnswer += u"'";
  sAnswer += kCrLf;
  sAnswer += dropFileLine(platform::joinPath(m_view.filePath(), sEntry));
  return sAnswer;
}

Text Share::changeDir(Text& sText) {
  Request request(*this);
  // Only a name to look up reads the current directory on the way, once; going up is decided
  // by the path's text alone and reads nothing.
  Text sName = requestName(sText, 4);
  const bool bUp = sName == u"..";
  const Names& current = settle(request, bUp ? Reading::Nothing : Reading::Subdirectories);
  sText = std::move(sName);

  const Text sCurrent = m_view.directoryPath();
  bool bFound = true;
  if (bUp) {
    // The directory the view ends in, and the file list that follows it, are read when a
    // request first needs them, and then show the disk as it is at that time.
    const Text sParent = m_boundary.parentOf(sCurrent, current);
    bool bMoved = false;
    if (sParent != sCurrent) {
      request.know(sParent, Names(current.begin(), current.end() - 1));
      bMoved = m_view.tryMoveTo(sParent);
    }
    if (!bMoved) m_view.readAgainWhenNeeded();
  } else {
    // The name is looked up among the subdirectories just read (the names of the files beside
    // them are not decoded). Every entry is "current path, backslash, name", so comparing the
    // lower-cased names compares the lower-cased full paths. The path is spelled as requested,
    // and a name can match more than one entry without regard to case ("K" and "k" side by
    // side), so what counts is where that spelling leads beneath the root, not only the entry
    // that matched. The new directory is only opened here; it is read when a request first
    // needs its entries.
    const SortedEntries& entries = m_view.subdirectories();
    const auto [nFirst, nEnd] = entries.findLower(m_services.toLower(sText));
    bFound = nFirst != nEnd && m_boundary.admits(entries, nFirst, current);
    if (bFound) {
      const Text sWanted = platform::joinPath(sCurrent, sText);
      Names wanted = current;
      wanted.push_back(sText);
      request.know(sWanted, std::move(wanted));
      bFound = m_view.tryMoveTo(sWanted);
    }
  }

  Text sAnswer = bFound ? Text() : Text(kNoSuchDirectory) + Text(kCrLf) + u"#";
  sAnswer += kCurrentlyBrowsing;
  sAnswer += m_view.directoryPath();
  m_view.followDirectoryList();
  return sAnswer;
}

Text Share::dirList() {
  Request request(*this);
  const Names& directory = settle(request, Reading::Everything);
  // The directory list has just been read afresh; the file list takes that same pass, so one
  // read of the disk serves both, and the listing file, when the listing is too long, is
  // written from it.
  m_view.followDirectoryList();
  return browse::dirList(m_view, m_boundary, directory, [&] {
    return browse::sendList(m_view, m_boundary, {directory, directory}, m_services);
  });
}

Text Share::sendList() {
  Request request(*this);
  const Names& directory = settle(request, Reading::Nothing);
  return browse::sendList(m_view, m_boundary, {directory, fileListPlace(request, directory)},
                          m_services);
}

}  // namespace velmora::browse
