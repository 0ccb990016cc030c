/*
 * Lays out a share tree on the real disk, with links that stay inside the root and links that
 * leave it, and supplies the plug-in objects and checks that run against it. One instance serves
 * the whole process: it builds the tree on first use and deletes it in its destructor, which an
 * abort skips. Objects made here share one settings file, so a run that changes it has to reset it
 * for the next.
 */
#include "support/FuzzShare.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/QuietUser.h"

namespace velmora::fuzz {
namespace {

namespace fs = std::filesystem;

// Follows every link in the path. A path that does not resolve, such as a dangling link or a loop,
// gives an empty string. realpath allocates the buffer, which has to be freed here.
std::string realPath(const std::string& sPath) {
  char* resolved = ::realpath(sPath.c_str(), nullptr);
  if (!resolved) return {};
  std::string s(resolved);
  std::free(resolved);
  return s;
}

void makeFile(const fs::path& path, const std::string& sContent = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << sContent;
}

}  // namespace

FuzzShare& FuzzShare::instance() {
  static FuzzShare share;
  return share;
}

// The process id in the folder name keeps fuzzers that run side by side out of each other's trees.
FuzzShare::FuzzShare()
    : m_sBase(
          (fs::temp_directory_path() / ("velmora-fuzz-" + std::to_string(::getpid()))).string()) {
  build();
}

FuzzShare::~FuzzShare() {
  std::error_code ignored;
  fs::remove_all(m_sBase, ignored);
}

void FuzzShare::build() {
  const fs::path base(m_sBase);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  const fs::path shared = base / "drive" / "Shared";
  makeFile(shared / "readme.txt");
  makeFile(shared / "Docs" / "notes.txt");
  makeFile(shared / "Docs" / "Notes2.TXT");
  makeFile(shared / "Docs" / "Deep" / "deep.txt");
  makeFile(shared / "Music" / "song.mp3");
  makeFile(shared / "K" / "plain.txt");
  makeFile(shared / "\xC4\xB0" / "dotted.txt");  // U+0130, which lower-cases to "i"
  fs::create_directories(shared / "Empty");
  // Forty names of 33 characters each ("100xxx..." to "139xxx..."), which makes this the one long
  // listing in the tree.
  for (int i = 0; i < 40; ++i)
    makeFile(shared / "Big" / (std::to_string(100 + i) + std::string(30, 'x')));
  makeFile(base / "drive" / "Private" / "secret.txt");
  fs::create_directories(base / "drive" / "Private" / "privdir");
  makeFile(base / "offdrive" / "topsecret.txt");

  // A relative target is resolved from the folder that holds the link: "../../Private" in
  // Shared/Big climbs to "drive" and ends in drive/Private.
  const auto link = [&](const std::string& sTarget, const fs::path& at) {
    fs::create_symlink(sTarget, at);
  };
  link("Docs", shared / "inDir");
  link("Docs/notes.txt", shared / "inFile");
  link(".", shared / "rootLink");
  link("../Private", shared / "outDir");
  link("../Private/secret.txt", shared / "outFile");
  link((base / "offdrive").string(), shared / "outAbs");
  link("..", shared / "upLink");
  link("outDir", shared / "chain");
  link("loop", shared / "loop");
  link("gone", shared / "dangling");
  // Needs a file system that tells case apart; elsewhere "k" would already exist as "K" and
  // creating the link would throw.
  link("../Private", shared / "k");  // beside the plain "K"
  link("../Private", shared / "i");  // beside "İ"
  link("../../Private", shared / "Big" / "zOut");
  link("../../Private/secret.txt", shared / "Big" / "zOut.txt");
  link("../../Private", shared / "Docs" / "Deep" / "outDeep");
  // Has to exist before resetSettings runs below, as an ofstream creates the file but not its
  // folder.
  fs::create_directories(base / "own");

  m_options.driveFolders['E'] = (base / "drive").string();
  m_options.sOwnFolder = platform::dosPathOf(m_options, (base / "own").string());
  m_sOwnFolder = m_options.sOwnFolder;
  m_sRoot = u"E:\\Shared";
  m_sRealRoot = realPath(shared.string());
  resetSettings();
}

std::shared_ptr<platform::Services> FuzzShare::makeServices() const {
  return std::make_shared<testing::QuietUser>(platform::makeNativeServices(m_options), 36001);
}

std::unique_ptr<plugin::AutomationObject> FuzzShare::makeObject() const {
  return plugin::createObject(plugin::kProgId, makeServices());
}

void FuzzShare::resetSettings() const {
  writeSettings("E:|E:\\Shared\r\n");
}

void FuzzShare::writeSettings(const std::string& sBytes) const {
  std::ofstream(fs::path(m_sBase) / "own" / "maxdir.txt", std::ios::binary | std::ios::trunc)
      << sBytes;
}

// A listing file that does not exist reads as an empty string, just like an empty one.
std::string FuzzShare::readListingFile() const {
  std::ifstream in(fs::path(m_sBase) / "own" / "TempList.txt", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FuzzShare::resolvesInsideRoot(const Text& sDosPath) const {
  const std::string sReal = realPath(platform::nativePathOf(m_options, sDosPath));
  // The separator after the prefix matters: a sibling folder "Shared2" also begins with the root's
  // path, but has "2" where "/" must stand. A path that does not resolve counts as outside.
  return !sReal.empty() &&
         (sReal == m_sRealRoot || (sReal.size() > m_sRealRoot.size() &&
                                   sReal.compare(0, m_sRealRoot.size(), m_sRealRoot) == 0 &&
                                   sReal[m_sRealRoot.size()] == '/'));
}

// Aborts so that the fuzzer records the current input as a crash; unlike assert, it also works in
// builds with NDEBUG.
void require(bool bHolds, const char* sWhat, TextView sDetail) {
  if (bHolds) return;
  std::fprintf(stderr, "check failed: %s\n  %s\n", sWhat, toUtf8(sDetail).c_str());
  std::abort();
}

// Matches parts of words, so "secret" also finds "topsecret.txt". A name added inside the root
// must not contain one of these words, or a correct listing would fail the check.
bool mentionsPrivateSide(TextView sText) {
  const Text sLower = lowerAscii(sText);
  for (const TextView sToken : {u"secret", u"privdir", u"private", u"offdrive"}) {
    if (sLower.find(sToken) != Text::npos) return true;
  }
  return false;
}

bool isTimeOfDay(TextView s) {
  auto digit = [&](std::size_t i) { return s[i] >= u'0' && s[i] <= u'9'; };
  // The length is tested first, which keeps the indexing here and below in range.
  if (s.size() != 8 || s[2] != u':' || s[5] != u':') return false;
  for (const std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
    if (!digit(i)) return false;
  }
  // "23:59:59" passes, while "24:00:00" gives 24 and fails.
  return (s[0] - u'0') * 10 + (s[1] - u'0') < 24 && s[3] < u'6' && s[6] < u'6';
}

}  // namespace velmora::fuzz
