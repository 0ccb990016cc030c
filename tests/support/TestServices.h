// What the tests stand on: a real temporary share tree mapped as drive E:, an own folder of the
// test's own, and a fake user who records notices, answers the configuration window as the test
// says and reads a clock the test sets. Files go to the real disk through the native platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ForwardingServices.h"
#include "platform/NativePlatform.h"

namespace velmora::testing {

class FakeUser final : public platform::ForwardingServices {
 public:
  explicit FakeUser(std::shared_ptr<platform::Services> inner);

  void showNotice(const Text& sText) override;
  std::unique_ptr<platform::FormSurface> createFormSurface() override;
  platform::LocalTime now() override { return clock; }
  /// Counts directory passes, so tests can see that a request reads each directory once.
  platform::DirectoryContents readDirectory(const Text& sPath) override;
  platform::DirectoryContents readOpenedDirectory(
      const platform::DirectoryHandle& directory, platform::Entries entries,
      platform::FileBatchListener* pListener = nullptr) override;

  std::vector<Text> notices;
  platform::LocalTime clock{2026, 12, 22, 10, 0, 0};
  /// What the user does while the window is shown; by default, press "Set Directory".
  std::function<void(platform::FormModel&)> inWindow;
  /// Runs when a notice is shown, while it is up.
  std::function<void(const Text&)> onNotice;
  int nWindowsShown = 0;
  int nSurfacesMade = 0;
  int nDirectoryPasses = 0;
  bool bWindowShown = false;
  bool bCloseItemRemoved = false;
};

class ShareTest : public ::testing::Test {
 protected:
  ShareTest();
  ~ShareTest() override;

  /// Native paths inside the share tree and the own folder.
  std::filesystem::path share(const std::string& sRelative = {}) const;
  std::filesystem::path own(const std::string& sRelative = {}) const;
  /// The DOS path of a share path: "E:\" for the share itself.
  Text dos(const std::string& sRelative = {}) const;
  Text ownDos() const { return m_user->ownFolder(); }

  void makeDirectory(const std::string& sRelative) const;
  void makeFile(const std::string& sRelative, const std::string& sContent = "x") const;
  std::string readFile(const std::filesystem::path& path) const;
  /// The names in the own folder, sorted: what the plug-in keeps there, and nothing beside.
  std::vector<std::string> ownFolderNames() const;
  /// The names of a directory pass, sorted (a pass comes in no particular order).
  static std::vector<Text> sortedNames(const platform::NameList& list);
  /// Stores a settings line as the window would (with CR LF).
  void writeSettings(const std::string& sLine) const;

  FakeUser& user() { return *m_user; }
  std::shared_ptr<FakeUser> userPointer() { return m_user; }
  const platform::NativeOptions& options() const { return m_options; }

 private:
  std::filesystem::path m_base;
  platform::NativeOptions m_options;
  std::shared_ptr<FakeUser> m_user;
};

}  // namespace velmora::testing
