// The directory view: the directory list, the file list and the drive list through which the
// plug-in reads the file system. The directory list's path is the current directory of remote
// browsing. Each list holds a snapshot of one directory pass, sorted case-insensitively, each
// name held once as the disk spells it; a refresh of the file list right after a pass over the
// same directory reuses that pass, so one request reads each directory once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "browse/LowerCaseTable.h"
#include "browse/NameOrder.h"
#include "platform/NameList.h"
#include "platform/Services.h"

namespace velmora::browse {

/// One list's entries: the names of one directory pass, kept as the pass read them, and their
/// list order. The order is worked out on first use, once per pass: a pass that nobody lists
/// (the directory a "cd" leaves) is never sorted.
class SortedEntries {
 public:
  SortedEntries() = default;
  /// nPass: which pass of the view the names come from (see keyAhead).
  SortedEntries(platform::NameList names, std::optional<platform::ObjectIdentity> served,
                std::uint64_t nPass)
      : m_names(std::move(names)), m_served(served), m_nPass(nPass) {}

  /// The directory the entries were read from, when they were read for a contact through the
  /// share's boundary; nothing for the local user's own browsing.
  const std::optional<platform::ObjectIdentity>& served() const { return m_served; }

  std::size_t size() const { return m_names.size(); }
  bool empty() const { return m_names.empty(); }
  // Entry i in list order. The view orders a list before it hands it out.
  TextView name(std::size_t i) const { return m_names.name(m_order[i]); }
  Text lowerName(std::size_t i) const { return m_pLower->lower(name(i)); }
  bool isLink(std::size_t i) const { return m_order[i].bLink; }
  /// The list positions [first, last) of the entries whose lower-cased name is sLowerName;
  /// they lie together, since the list is sorted by lower-cased name.
  std::pair<std::size_t, std::size_t> findLower(TextView sLowerName) const;

  /// Sorts the list, the first time only, on at most nProcessors threads.
  void order(const LowerCaseTable& lower, SortSpace& space, std::size_t nProcessors) const;

 private:
  platform::NameList m_names;
  std::optional<platform::ObjectIdentity> m_served;
  std::uint64_t m_nPass = 0;
  // Worked out on first use; a list is logically its entries in order either way.
  // Where each name lies, in list order: a walk in list order reads each name without looking
  // its place up first.
  mutable std::vector<platform::NamePlace> m_order;
  mutable const LowerCaseTable* m_pLower = nullptr;  // set once ordered
};

/// One pass over a directory, and the directory it was read from when it was read through the
/// share's boundary.
struct DirectoryPass {
  platform::DirectoryContents contents;
  std::optional<platform::ObjectIdentity> served;
};

/// Where the view reads directories: the disk by path for the local user's own browsing, or
/// a contact's request (browse::Share), which reads through the share's boundary while it is
/// served.
class DirectorySource {
 public:
  virtual ~DirectorySource() = default;
  /// One pass over the directory at sPath, keeping at least the entries asked for, the listener
  /// (if any) told of the files as they are read; nothing when there is no such directory to
  /// read there. Other failures raise.
  virtual std::optional<DirectoryPass> read(const Text& sPath, platform::Entries entries,
                                            platform::FileBatchListener* pListener) = 0;
  /// True when there is a directory at sPath that read() could read now; it reads nothing.
  virtual bool opens(const Text& sPath) = 0;
};

struct DirectorySnapshot {
  Text sPath;
  SortedEntries subdirectories;
  SortedEntries files;
  std::uint64_t nPass = 0;  // which disk pass this is; later passes are fresher
  bool bHasFiles = true;    // false for a pass of the subdirectories alone
};

class DirectoryView {
 public:
  DirectoryView(platform::Services& services, Text sStartPath);

  // The directory list.
  const Text& directoryPath() const { return m_sDirectoryPath; }
  /// Moves the list to a directory and reads it. An empty path is accepted and changes nothing.
  /// A directory that does not exist or cannot be read raises an Error; the list stays.
  void setDirectoryPath(TextView sPath);
  /// As setDirectoryPath, but false, with the list where it was, where there is no such
  /// directory to read.
  bool tryDirectoryPath(TextView sPath);
  void refreshDirectoryList();
  /// Reads the directory list afresh for a request that points the file list at it next: both
  /// lists' old passes are let go first, so that two passes of a big directory are never held
  /// at once. A pass of the subdirectories alone leaves the file list to be read when first
  /// needed. False where there is no such directory to read any more; the lists are then read
  /// when next needed.
  bool tryRefreshForRequest(platform::Entries entries);
  /// Moves the directory list to a directory that opens there now, without reading it: its
  /// entries, and the file list's when it follows, are read when a caller first needs them, so
  /// they show the disk as it is then. False, with the list where it was, where nothing opens.
  bool tryMoveTo(TextView sPath);
  /// Lets both lists' passes go: each list is read again when a caller next needs it.
  void readAgainWhenNeeded();
  /// Lets go the passes that were read by path for the local user's own browsing, so that a
  /// contact's request reads those lists again through the share's boundary.
  void readAgainUnlessServed();
  const SortedEntries& subdirectories();
  /// The full path of subdirectory i: the path, "\" and the name (no second "\" at a root).
  Text subdirectoryPath(std::size_t i);

  // The file list.
  const Text& filePath() const { return m_sFilePath; }
  void setFilePath(TextView sPath);
  /// Points the file list at the directory list's path with the directory list's pass, read
  /// already or to be read when first needed: one pass serves both.
  void followDirectoryList();
  void refreshFileList();
  const SortedEntries& files();

  // The drive list.
  const Text& drive() const { return m_sDrive; }
  /// Shows the drive of a full path ("E:\Share" shows "E:"); other paths leave it.
  void setDrive(TextView sPath);

  /// Reads through source from here on, until the scope ends.
  class ReadingThrough {
   public:
    ReadingThrough(DirectoryView& view, DirectorySource& source)
        : m_view(view), m_pPrevious(std::exchange(view.m_pSource, &source)) {}
    ~ReadingThrough() { m_view.m_pSource = m_pPrevious; }
    ReadingThrough(const ReadingThrough&) = delete;
    ReadingThrough& operator=(const ReadingThrough&) = delete;

   private:
    DirectoryView& m_view;
    DirectorySource* m_pPrevious;
  };

 private:
  // The disk by path: what the local user browses in the window.
  class PathSource final : public DirectorySource {
   public:
    explicit PathSource(platform::Services& services) : m_services(services) {}
    std::optional<DirectoryPass> read(const Text& sPath, platform::Entries,
                                      platform::FileBatchListener*) override {
      return DirectoryPass{m_services.readDirectory(sPath), std::nullopt};
    }
    bool opens(const Text& sPath) override;

   private:
    platform::Services& m_services;
  };

  /// A pass over sPath; raises PathNotFound where the source has no such directory.
  std::shared_ptr<const DirectorySnapshot> read(const Text& sPath);
  std::shared_ptr<const DirectorySnapshot> tryRead(const Text& sPath, platform::Entries entries);
  // The dir list's snapshot, when it is of sPath, holds its files and is at least as fresh as
  // the file list's.
  bool canShareDirectoryPass(const Text& sPath) const;
  const DirectorySnapshot& directorySnapshot();
  const DirectorySnapshot& fileSnapshot();

  platform::Services& m_services;
  PathSource m_pathSource;
  DirectorySource* m_pSource = &m_pathSource;
  Text m_sDirectoryPath;
  Text m_sFilePath;
  Text m_sDrive;
  std::shared_ptr<const DirectorySnapshot> m_directory;
  std::shared_ptr<const DirectorySnapshot> m_file;
  std::uint64_t m_nPasses = 0;
  /// Made when a list is first ordered.
  std::optional<LowerCaseTable> m_lower;
  const LowerCaseTable& lowerCase();
  /// The processors the sort may spread over, asked once.
  std::size_t processors();
  std::size_t m_nProcessors = 0;  // not asked yet
  // One working space per list, each sized for its own kind: a directory's few subdirectories
  // would otherwise make the space of its many files give back its room at every pass.
  SortSpace m_subdirectorySort;
  SortSpace m_fileSort;
};

}  // namespace velmora::browse
