// The plug-in set up the way a host sets it up: a PortableVelmora on the native services, the
// bench data mapped as drive B:, a settings file naming one tree as the shared root, switched
// on and with a session open. Notices are modal boxes on a console, so the rig swallows them;
// it also counts directory passes, so a benchmark can show how often a request reads the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "browse/DirectoryView.h"
#include "platform/ForwardingServices.h"
#include "plugin/Automation.h"

namespace velmora::bench {

class QuietServices final : public platform::ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  void showNotice(const Text&) override {}
  platform::DirectoryContents readDirectory(const Text& sPath) override {
    ++nDirectoryPasses;
    return ForwardingServices::readDirectory(sPath);
  }
  platform::DirectoryContents readOpenedDirectory(
      const platform::DirectoryHandle& directory, platform::Entries entries,
      platform::FileBatchListener* pListener = nullptr) override {
    ++nDirectoryPasses;
    return ForwardingServices::readOpenedDirectory(directory, entries, pListener);
  }
  std::size_t nDirectoryPasses = 0;
};

class BenchRig {
 public:
  /// Switches on at the tree of nFiles files (made first if needed) and opens a session.
  BenchRig(const std::filesystem::path& dataRoot, std::size_t nFiles);

  /// Calls an operation by name; a failed call raises std::runtime_error.
  plugin::Variant call(TextView sName, std::vector<plugin::Variant> args);
  /// A "dir--" request, or another one, from the session's owner through ReceiveNotify.
  Text notify(TextView sCode, TextView sText);

  const std::filesystem::path& tree() const { return m_tree; }
  const std::filesystem::path& ownFolder() const { return m_ownFolder; }
  /// The current directory's entries as the plug-in's directory view lists them.
  const browse::SortedEntries& files();
  const browse::SortedEntries& subdirectories();
  std::size_t directoryPasses() const { return m_services->nDirectoryPasses; }

 private:
  std::filesystem::path m_tree;
  std::filesystem::path m_ownFolder;
  std::shared_ptr<QuietServices> m_services;
  std::unique_ptr<plugin::PortableVelmora> m_object;
};

}  // namespace velmora::bench
