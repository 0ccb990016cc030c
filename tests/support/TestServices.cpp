/*
 * Gives each test a throwaway folder tree on the real disk and a scripted user in front of the
 * native services. The fixture's constructor creates the folders, fills in the options that map
 * them and only then builds the services from those options; its destructor removes the tree.
 * Window calls travel from a surface back to the user object that made it, so a test finds its
 * counts and flags there after the window has gone.
 */
#include "support/TestServices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace velmora::testing {
namespace {

class FakeSurface final : public platform::FormSurface {
 public:
  explicit FakeSurface(FakeUser& user) : m_user(user) {}
  void removeCloseItem() override { m_user.bCloseItemRemoved = true; }
  void setNormalState() override {}
  void hide() override { m_user.bWindowShown = false; }
  void refresh() override {}
  // Plays the window's whole life inside one call. The shown flag goes up before the callback or
  // the default press, because hide() has to be reached during that step to lower it again.
  void showModal(platform::FormModel& model) override {
    ++m_user.nWindowsShown;
    m_user.bWindowShown = true;
    if (m_user.inWindow) {
      m_user.inWindow(model);
    } else {
      model.pressSetDirectory();
    }
    // A modal window returns only once hidden; a test that leaves it shown is a test bug.
    EXPECT_FALSE(m_user.bWindowShown) << "the window was left shown";
    // The expectation above does not end the test, so the flag is lowered here to keep one failure
    // from colouring later checks.
    m_user.bWindowShown = false;
  }

 private:
  FakeUser& m_user;
};

// The counter separates fixtures made within one clock tick of the same process: the first two
// names end in -0 and -1 even if their ticks are equal.
std::filesystem::path uniqueBase() {
  static std::atomic<int> nCounter{0};
  const auto nTicks = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::filesystem::temp_directory_path() /
         ("velmora-test-" + std::to_string(nTicks) + "-" + std::to_string(nCounter++));
}

// Test paths are spelled in UTF-8. A narrow std::filesystem path is in the ANSI code page on
// Windows, so the names go through char8_t both ways.
std::filesystem::path pathOf(const std::string& sUtf8) {
  return std::filesystem::path(std::u8string(sUtf8.begin(), sUtf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string sUtf8 = path.u8string();
  return std::string(sUtf8.begin(), sUtf8.end());
}

}  // namespace

FakeUser::FakeUser(std::shared_ptr<platform::Services> inner)
    : ForwardingServices(std::move(inner)) {}

// The notice is recorded before the callback runs, so the callback finds it last in the list.
void FakeUser::showNotice(const Text& sText) {
  notices.push_back(sText);
  if (onNotice) onNotice(sText);
}

std::unique_ptr<platform::FormSurface> FakeUser::createFormSurface() {
  ++nSurfacesMade;
  // The surface keeps a reference to this user, which must outlive it.
  return std::make_unique<FakeSurface>(*this);
}

platform::DirectoryContents FakeUser::readDirectory(const Text& sPath) {
  ++nDirectoryPasses;
  return ForwardingServices::readDirectory(sPath);
}

platform::DirectoryContents FakeUser::readOpenedDirectory(
    const platform::DirectoryHandle& directory, platform::Entries entries,
    platform::FileBatchListener* pListener) {
  ++nDirectoryPasses;
  return ForwardingServices::readOpenedDirectory(directory, entries, pListener);
}

ShareTest::ShareTest() : m_base(uniqueBase()) {
  std::filesystem::create_directories(m_base / "share");
  std::filesystem::create_directories(m_base / "own");
  m_options.driveFolders['E'] = utf8Of(m_base / "share");
  m_options.sOwnFolder = platform::dosPathOf(m_options, utf8Of(m_base / "own"));
  m_user = std::make_shared<FakeUser>(platform::makeNativeServices(m_options));
}

ShareTest::~ShareTest() {
  // The error code keeps both calls from throwing out of a destructor, which would end the whole
  // test run.
  std::error_code ignored;
  std::filesystem::permissions(m_base, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(m_base, ignored);
}

std::filesystem::path ShareTest::share(const std::string& sRelative) const {
  // Appending an empty path would leave a trailing separator, so the folder itself is returned
  // without one.
  return sRelative.empty() ? m_base / "share" : m_base / "share" / pathOf(sRelative);
}

std::filesystem::path ShareTest::own(const std::string& sRelative) const {
  return sRelative.empty() ? m_base / "own" : m_base / "own" / pathOf(sRelative);
}

Text ShareTest::dos(const std::string& sRelative) const {
  return platform::dosPathOf(m_options, utf8Of(share(sRelative)));
}

void ShareTest::makeDirectory(const std::string& sRelative) const {
  std::filesystem::create_directories(share(sRelative));
}

void ShareTest::makeFile(const std::string& sRelative, const std::string& sContent) const {
  std::filesystem::create_directories(share(sRelative).parent_path());
  std::ofstream(share(sRelative), std::ios::binary) << sContent;
}

std::string ShareTest::readFile(const std::filesystem::path& path) const {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> ShareTest::ownFolderNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(own())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Text> ShareTest::sortedNames(const platform::NameList& list) {
  std::vector<Text> names;
  for (std::size_t i = 0; i < list.size(); ++i) names.emplace_back(list.name(i));
  std::sort(names.begin(), names.end());
  return names;
}

void ShareTest::writeSettings(const std::string& sLine) const {
  // Opening truncates, so the new line replaces any settings stored earlier.
  std::ofstream(own("maxdir.txt"), std::ios::binary) << sLine << "\r\n";
}

}  // namespace velmora::testing
