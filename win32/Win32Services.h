// The Windows platform: notices as message boxes, the configuration window as a real window,
// the local clock, and the file system through the Win32 API in the system's ANSI code page.
// Drive letters may also be given to folders inside the process (DriveMap), so that tests and
// hosts can share a folder as "E:" without touching the machine's drives.
#pragma once

#include <mutex>
#include <vector>

#include "platform/NativePlatform.h"
#include "win32/DriveMap.h"
#include "win32/WinApi.h"

namespace velmora::win32 {

class Win32Services final : public platform::Services {
 public:
  explicit Win32Services(const platform::NativeOptions& options);

  void showNotice(const Text& sText) override;
  std::unique_ptr<platform::FormSurface> createFormSurface() override;
  platform::LocalTime now() override;
  Text ownFolder() override { return m_sOwnFolder; }
  platform::DirectoryContents readDirectory(const Text& sPath) override;
  bool isPlainFile(const Text& sPath) override;
  std::vector<Text> drives() override;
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
  /// The system path of a DOS path; raises DeviceUnavailable for a letter that is neither
  /// mapped nor one of the system's drives.
  std::wstring systemPath(const Text& sPath) const;
  /// The identity of an open object. Held (bHold, what openDirectory holds): asked in full and
  /// remembered. Otherwise the volume's serial number, a round trip to the mount manager under
  /// Wine, is asked only where the object's index is that of a held directory; elsewhere the
  /// volume is kVolumeNotAsked. Identities are only ever compared with held directories'
  /// (the own folder, the root), and against those this is exact.
  platform::ObjectIdentity identityOf(HANDLE handle, bool bHold);
  static constexpr std::uint64_t kVolumeNotAsked = ~std::uint64_t{0};

  DriveMap m_drives;
  Text m_sOwnFolder;
  std::mutex m_heldMutex;
  std::vector<platform::ObjectIdentity> m_held;
};

/// The folder (a Windows path, without trailing backslash) of the module this code is linked
/// into: the plug-in's DLL, or the program for a static link.
Text moduleFolder();

}  // namespace velmora::win32
