// The walk beneath a held directory, on its own and beside openat2: names matched without
// regard to case, links followed only while they stay beneath, and every way out refused,
// whichever of the two opens the directory.
#include <fcntl.h>

#include <filesystem>

#include "posix/Beneath.h"
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class BeneathTest : public ShareTest {
 protected:
  BeneathTest() {
    makeFile("Share/Docs/Notes.txt");
    makeFile("Share/Docs/Deep/inner.txt");
    // SharePrivate begins with the root's own name, so a check that compared bare path prefixes
    // would take it for a place inside Share.
    makeFile("SharePrivate/secret.txt");
    link("Docs", "Share/inDir");
    // Resolved from Share/Docs/Deep, this climbs to Share and comes down again in Docs, so it uses
    // .. twice without leaving the root.
    link("../../Docs", "Share/Docs/Deep/up");
    link(share("Share/Docs").string(), "Share/absIn");
    link(share("SharePrivate").string(), "Share/absOut");
    link("../SharePrivate", "Share/sibling");
    link("..", "Share/parent");
    // The first hop, to sibling, stays inside Share; only the second leads out.
    link("sibling", "Share/chain");
    link("loop", "Share/loop");
    link("Docs/Notes.txt", "Share/noteLink");
    // Opened last, since Share exists on disk only once the files above are made.
    root = std::make_unique<posix::PosixDirectoryHandle>(
        ::open(share("Share").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
        fs::canonical(share("Share")).string());
  }

  void link(const std::string& sTarget, const std::string& sRelative) const {
    fs::create_symlink(sTarget, share(sRelative));
  }

  std::unique_ptr<posix::PosixDirectoryHandle> root;
};

// Each name is a single path component, so "Docs/Deep" is refused although Docs followed by Deep
// opens. An empty list opens the root itself. Docs, Deep, up, Deep goes through the link back to
// Docs and ends in Deep again.
TEST_F(BeneathTest, DirectoriesOpenOnlyWhereTheyStayBeneath) {
  const struct {
    std::vector<std::string> names;
    bool bOpens;
  } kCases[] = {
      {{}, true},
      {{"Docs"}, true},
      {{"docs", "DEEP"}, true},
      {{"inDir", "Deep"}, true},
      {{"Docs", "Deep", "up", "Deep"}, true},
      {{"absIn"}, true},
      {{"absOut"}, false},
      {{"sibling"}, false},
      {{"parent"}, false},
      {{"chain"}, false},
      {{"loop"}, false},
      {{"noteLink"}, false},
      {{"missing"}, false},
      {{".."}, false},
      {{"Docs", "..", ".."}, false},
      {{"Docs/Deep"}, false},
  };
  for (const posix::Openat2 way : {posix::Openat2::WhereAvailable, posix::Openat2::Never}) {
    for (const auto& c : kCases) {
      const int fd = posix::openDirectoryBeneath(*root, c.names, way);
      std::string sNames;
      for (const std::string& s : c.names) sNames += s + "/";
      EXPECT_EQ(fd >= 0, c.bOpens) << sNames << (way == posix::Openat2::Never ? " walked" : "");
      if (fd >= 0) ::close(fd);
    }
  }
}

TEST_F(BeneathTest, AFileLandsInTheFolderThatHoldsItUnderItsOwnName) {
  const posix::Landing landing = posix::landBeneath(*root, {"NOTELINK"});
  ASSERT_TRUE(landing.bFound);
  EXPECT_EQ(landing.sName, "Notes.txt");
  struct stat folder {};
  ASSERT_EQ(::fstat(landing.folder.get(), &folder), 0);
  struct stat docs {};
  ASSERT_EQ(::stat(share("Share/Docs").c_str(), &docs), 0);
  // Identities are compared because the landing has to be in Docs, where the link's target lies,
  // and not in Share, where noteLink itself stands.
  EXPECT_EQ(posix::identityOf(folder), posix::identityOf(docs));
  EXPECT_FALSE(posix::landBeneath(*root, {"sibling", "secret.txt"}).bFound);
}

}  // namespace
}  // namespace velmora::testing
