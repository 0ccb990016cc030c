// The POSIX stand-in for the Windows services: the drive-letter namespace over the file
// system, the local clock, UTF-8 as the ANSI code page, and console stand-ins for the notices
// and the configuration window.
#pragma once

#include "platform/NativePlatform.h"
#include "posix/DriveMap.h"

namespace velmora::posix {

class PosixServices final : public platform::Services {
 public:
  explicit PosixServices(const platform::NativeOptions& options);

  void showNotice(const Text& sText) override;
  std::unique_ptr<platform::FormSurface> createFormSurface() override;
  platform::LocalTime now() override;
  Text ownFolder() override { return m_sOwnFolder; }
  platform::DirectoryContents readDirectory(const Text& sPath) override;
  bool isPlainFile(const Text& sPath) override;
  std::vector<Text> drives() override { return m_drives.drives(); }
  Text readFirstLine(const Text& sPath) override;
  std::unique_ptr<platform::TextFileWriter> createTextFile(
      const Text& sPath, platform::Durability durability) override;
  Text toLower(const Text& sText) override;
  std::size_t usableProcessors() override;
  std::unique_ptr<platform::DirectoryHandle> openDirectory(const Text& sPath) override;
  std::unique_ptr<platform::DirectoryHandle> openBeneath(const platform::DirectoryHandle& root,
                                                         const std::vector<Text>& names) override;
  platform::DirectoryContents readOpenedDirectory(
      const platform::DirectoryHandle& directory, platform::Entries entries,
      platform::FileBatchListener* pListener = nullptr) override;
  platform::Resolved resolveBeneath(const platform::DirectoryHandle& root,
                                    const std::vector<Text>& names) override;
  void removeFile(const Text& sPath) override;

 private:
  /// One pass over the open directory dirFd; sPath names it in errors.
  platform::DirectoryContents readFrom(int dirFd, const Text& sPath, platform::Entries entries,
                                       platform::FileBatchListener* pListener = nullptr);

  DriveMap m_drives;
  Text m_sOwnFolder;
  std::istream& m_input;
  std::ostream& m_output;
};

/// The native folder that holds the library this code was linked into.
std::string libraryFolder();

}  // namespace velmora::posix
