// Links inside the share: a symbolic link whose target lies outside the shared root is neither
// listed, nor entered, nor offered by a file request; one whose target stays inside works as
// usual. The root that counts is the one loaded at the last switch-on. Under Wine the links are
// the Unix file system's own; a link to a file is not marked there, so it is listed by name,
// but nothing outside is ever entered or offered.
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "config/RootStore.h"
#include "support/PluginTest.h"
#include "support/SystemLink.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class LinkConfinementTest : public PluginTest {
 protected:
  // E:\Shared is the root; E:\Private lies beside it on the same drive, and the own folder
  // lies off the drive altogether.
  void SetUp() override {
    if (!canMakeSystemLinks()) GTEST_SKIP() << kNoSystemLinks;
    makeFile("Shared/Docs/notes.txt");
    makeDirectory("Shared/Music");
    makeFile("Private/secret.txt");
    makeDirectory("Private/privdir");
    link("Docs", "Shared/inDir");
    link("Docs/notes.txt", "Shared/inFile");
    link(".", "Shared/rootLink");
    link("../Private", "Shared/outDir");
    link("../Private/secret.txt", "Shared/outFile");
    link(own().string(), "Shared/outAbs");
    link("..", "Shared/upLink");
    link("outDir", "Shared/chain");  // an inside link that leads on to an outside one
    link("loop", "Shared/loop");     // never resolves
  }

  // The tree holds links to folders above their own, which only the system's own removal
  // takes away without following them.
  void TearDown() override {
    if (canMakeSystemLinks()) removeSystemEntry(share().parent_path());
  }

  void link(const std::string& sTarget, const std::string& sRelative) const {
    fs::create_directories(share(sRelative).parent_path());
    makeSystemLink(sTarget, share(sRelative));
  }

  static Text dropping(const Text& sName, const Text& sPath) {
    return u"Downloading file '" + sName + u"'\r\n#/dropfile " + sPath;
  }
  Text root() const { return dos("Shared"); }
  // What a listing shows beside the entries that stay inside: where links to files look like
  // files, the names of those that lead outside (never offered for all that).
  static Text unmarkedFileLinks(const Text& sNames) {
    return linksToFilesAreMarked() ? Text() : sNames;
  }
};

TEST_F(LinkConfinementTest, TheListingOffersOnlyLinksThatStayInside) {
  switchOnAt(root());
  EXPECT_EQ(dir(),
            u"[Docs] [inDir] [Music] [rootLink] \r\ninFile" + unmarkedFileLinks(u",outFile"));
}

TEST_F(LinkConfinementTest, TheListingFileOffersOnlyLinksThatStayInside) {
  // Long names push the listing past 1000 characters, so it goes to the listing file.
  for (int i = 0; i < 12; ++i) makeDirectory("Shared/Music/" + std::string(90, 'a' + i));
  link("../../Private", "Shared/Music/zOut");
  link("../Docs", "Shared/Music/zIn");
  link("../../Private/secret.txt", "Shared/Music/zOut.txt");
  link("../Docs/notes.txt", "Shared/Music/zIn.txt");
  switchOnAt(root());
  ASSERT_EQ(cd(u"Music"), browsing(root() + u"\\Music"));
  EXPECT_EQ(dir(), u"Too many files in the directory, sending list...\r\n#/dropfile " + ownDos() +
                       u"\\templist.txt");
  const std::string sListing = readFile(own("TempList.txt"));
  EXPECT_NE(sListing.find("[zIn]\r\n"), std::string::npos);
  EXPECT_NE(sListing.find("zIn.txt\r\n"), std::string::npos);
  EXPECT_EQ(sListing.find("[zOut]"), std::string::npos) << sListing;
  EXPECT_EQ(sListing.find("zOut.txt") == std::string::npos, linksToFilesAreMarked()) << sListing;
}

TEST_F(LinkConfinementTest, LinksLeadingOutsideCannotBeEntered) {
  switchOnAt(root());
  for (const TextView sName : {u"outDir", u"OUTDIR", u"outAbs", u"upLink", u"chain", u"loop"}) {
    EXPECT_EQ(cd(Text(sName)), missing(root())) << toUtf8(sName);
  }
  EXPECT_EQ(currentDirectory(), root());
  EXPECT_EQ(get(u"secret.txt"), u"Error, file does not exist");
}

TEST_F(LinkConfinementTest, LinksStayingInsideAreEnteredAndLeftAsUsual) {
  switchOnAt(root());
  EXPECT_EQ(cd(u"inDir"), browsing(root() + u"\\inDir"));
  EXPECT_EQ(dir(), u"\r\nnotes.txt");
  EXPECT_EQ(get(u"notes.txt"), dropping(u"notes.txt", root() + u"\\inDir\\notes.txt"));
  EXPECT_EQ(cd(u".."), browsing(root()));
  EXPECT_EQ(cd(u"rootLink"), browsing(root() + u"\\rootLink"));
  EXPECT_EQ(cd(u".."), browsing(root()));
  EXPECT_EQ(cd(u".."), browsing(root()));  // the ceiling holds
}

TEST_F(LinkConfinementTest, FileRequestsOfferOnlyFilesThatStayInside) {
  switchOnAt(root());
  dir();
  EXPECT_EQ(get(u"inFile"), dropping(u"inFile", root() + u"\\inFile"));
  EXPECT_EQ(get(u"outFile"), u"Error, file does not exist");
  EXPECT_EQ(get(u"OutFile"), u"Error, file does not exist");
}

TEST_F(LinkConfinementTest, TheRootThatCountsIsTheOneLoadedAtTheLastSwitchOn) {
  link("../Music", "Shared/Docs/toMusic");
  switchOnAt(root() + u"\\Docs");
  EXPECT_EQ(cd(u"toMusic"), missing(root() + u"\\Docs"));  // outside E:\Shared\Docs

  // A wider root stored in the window takes effect only at the next switch-on.
  config::storeRootPair(user(), root());
  EXPECT_EQ(cd(u"toMusic"), missing(root() + u"\\Docs"));
  velmora.TurnOn();
  EXPECT_EQ(cd(u"Docs"), browsing(root() + u"\\Docs"));
  EXPECT_EQ(cd(u"toMusic"), browsing(root() + u"\\Docs\\toMusic"));
}

// On a file system that tells case apart, "K" and "k" can stand side by side; a request for
// either name must not slip into the other when that one leads outside.
TEST_F(LinkConfinementTest, ANameDifferingOnlyInCaseDoesNotOpenAnOutsideLink) {
  makeFile("Shared/K/plain.txt");
  link("../Private", "Shared/k");
  switchOnAt(root());
  EXPECT_EQ(cd(u"k"), missing(root()));
  EXPECT_EQ(currentDirectory(), root());
  EXPECT_EQ(cd(u"K"), browsing(root() + u"\\K"));
  EXPECT_EQ(dir(), u"\r\nplain.txt");
}

// Someone who may write into the share can swap the contact's current directory for a link
// between two requests; the directory then leads outside, which to the contact is as if it
// were gone: the next request starts from the root, and nothing outside is offered.
TEST_F(LinkConfinementTest, ACurrentDirectorySwappedForAnOutsideLinkOffersNothing) {
  const auto swapMusic = [&] {
    ASSERT_EQ(cd(u"Music"), browsing(root() + u"\\Music"));
    removeSystemEntry(share("Shared/Music"));
    link("../Private", "Shared/Music");
  };
  switchOnAt(root());
  swapMusic();
  EXPECT_EQ(dir(), u"[Docs] [inDir] [rootLink] \r\ninFile" + unmarkedFileLinks(u",outFile"));
  EXPECT_EQ(currentDirectory(), root());
  for (const auto& [sAnswer, request] :
       std::initializer_list<std::pair<Text, std::function<Text()>>>{
           {u"Error, file does not exist", [&] { return get(u"secret.txt"); }},
           {missing(root()), [&] { return cd(u"privdir"); }},
           {browsing(root()), [&] { return cd(u".."); }},
       }) {
    removeSystemEntry(share("Shared/Music"));
    makeDirectory("Shared/Music");
    swapMusic();
    EXPECT_EQ(request(), sAnswer);
    EXPECT_EQ(currentDirectory(), root());
  }
}

TEST_F(LinkConfinementTest, AFileSwappedForAnOutsideLinkAfterTheListingIsNotOffered) {
  switchOnAt(root());
  cd(u"Docs");
  ASSERT_EQ(dir(), u"\r\nnotes.txt");
  fs::remove(share("Shared/Docs/notes.txt"));
  link("../../Private/secret.txt", "Shared/Docs/notes.txt");
  EXPECT_EQ(get(u"notes.txt"), u"Error, file does not exist");
  EXPECT_EQ(dir(), linksToFilesAreMarked() ? Text(u"Directory is empty!") : Text(u"\r\nnotes.txt"));
}

TEST_F(LinkConfinementTest, DanglingAndLoopingLinksAreSkippedWithoutFailingTheDirectory) {
  makeFile("Shared/Music/song.mp3");
  link("gone", "Shared/Music/dangling");
  link("../Docs/missing.txt", "Shared/Music/danglingFile.txt");
  link("self", "Shared/Music/self");
  switchOnAt(root());
  EXPECT_EQ(cd(u"Music"), browsing(root() + u"\\Music"));
  EXPECT_EQ(dir(), u"\r\nsong.mp3");
  EXPECT_EQ(cd(u"dangling"), missing(root() + u"\\Music"));
}

TEST_F(LinkConfinementTest, TheLocalUserMayStillBrowseThroughAnyLinkInTheWindow) {
  switchOnAt(root());
  velmora.Form1().openDirectory(root() + u"\\outDir");
  EXPECT_EQ(velmora.Form1().subdirectoryCount(), 1u);
  EXPECT_EQ(velmora.Form1().subdirectoryName(0), u"privdir");
}

}  // namespace
}  // namespace velmora::testing
