// A writer inside the share flips a folder link between a folder inside the share and one
// outside it as fast as it can, while the contact keeps entering it, listing it and asking for
// files. Whatever the timing, no answer names anything of the outside folder: what a request
// lists is read from the very directory it opened beneath the root. Bounded in time; the
// sanitizer stage runs it too.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class LinkRaceTest : public PluginTest {};

TEST_F(LinkRaceTest, AFlippingLinkNeverShowsOrOffersTheOutside) {
  makeFile("Share/In/inner.txt");
  makeDirectory("Share/In/InnerSub");
  makeFile("Outside/secret.txt");
  makeDirectory("Outside/SecretSub");
  fs::create_directory_symlink("In", share("Share/Swap"));
  switchOnAt(dos("Share"));

  std::atomic<bool> bStop{false};
  // Stops the writer on every way out of the test, a failed assertion included.
  struct Joined {
    std::atomic<bool>& bStop;
    std::thread thread;
    ~Joined() {
      bStop = true;
      thread.join();
    }
  } writer{bStop, std::thread([&] {
             // A new link takes Swap's name in one rename, so Swap is always there, leading one way
             // or the other.
             const fs::path swap = share("Share/Swap");
             const fs::path next = share("Share/.next");
             for (bool bOut = true; !bStop; bOut = !bOut) {
               std::error_code ignored;
               fs::remove(next, ignored);
               fs::create_directory_symlink(bOut ? "../Outside" : "In", next, ignored);
               fs::rename(next, swap, ignored);
             }
           })};

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int nRounds = 0;
  int nInside = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ++nRounds;
    const Text sCd = request(u"cd---", u"!cd Swap").sTextToSend;
    const Text sDir = request(u"dir--", u"!dir").sTextToSend;
    const Text sSecret = request(u"get--", u"!get secret.txt").sTextToSend;
    const Text sInner = request(u"get--", u"!get inner.txt").sTextToSend;
    for (const Text* pAnswer : {&sCd, &sDir, &sSecret, &sInner}) {
      ASSERT_EQ(pAnswer->find(u"ecret"), Text::npos) << toUtf8(*pAnswer);
    }
    EXPECT_EQ(sSecret, u"Error, file does not exist");
    if (sInner != u"Error, file does not exist") {
      EXPECT_EQ(sInner, u"Downloading file 'inner.txt'\r\n#/dropfile " + dos("Share/Swap") +
                            u"\\inner.txt");
      ++nInside;
    }
    request(u"cd---", u"!cd ..");
  }
  EXPECT_GT(nRounds, 10);
  EXPECT_EQ(currentDirectory(), dos("Share"));
  ::testing::Test::RecordProperty("inside", nInside);
}

}  // namespace
}  // namespace velmora::testing
