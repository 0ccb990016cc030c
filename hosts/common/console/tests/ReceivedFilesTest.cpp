// Received files: the name a sender offers can never reach outside the received-files folder,
// hide itself or mislead the terminal, and a received file never replaces one already there,
// nor is anything left of a transfer that failed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/common/console/tests/TempFolder.h"

namespace velmora::hosts {
namespace {

// Counts the direct entries whatever their names, so a temporary or partial file left under an
// unexpected name shows up too. The folder has to exist, since directory_iterator throws on a
// missing one.
std::size_t entriesIn(const std::filesystem::path& folder) {
  std::size_t nCount = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++nCount;
  return nCount;
}

TEST(SafeFileName, KeepsOnlyAPlainName) {
  // Both kinds of slash end a folder part, so only what follows the last one counts; when nothing
  // usable remains, as for "dir/", the name becomes "received-file". Dots and spaces go from both
  // ends but stay in the middle. Some literals are split right after a \x escape because the
  // escape would otherwise swallow following letters that are hex digits, such as the "a" of
  // "and".
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "notes.txt"},
      {"My Notes (1).txt", "My Notes (1).txt"},
      {"Photo \xc3\xa9t\xc3\xa9.jpg", "Photo \xc3\xa9t\xc3\xa9.jpg"},
      {"../../etc/passwd", "passwd"},
      {"/etc/cron.d/job", "job"},
      {"..\\..\\Windows\\system.ini", "system.ini"},
      {"C:\\Users\\me\\TempList.txt", "TempList.txt"},
      {"..", "received-file"},
      {".", "received-file"},
      {"dir/", "received-file"},
      {"", "received-file"},
      {".bashrc", "bashrc"},
      {"  ...hidden.txt. . ", "hidden.txt"},
      {"bell\x07"
       "and\x1b[31mred.txt",
       "belland[31mred.txt"},
      {"line\r\nbreak.txt", "linebreak.txt"},
      {"tab\there", "tabhere"},
      {"del\x7f.txt", "del.txt"},
      {"c1\xc2\x9b"
       "2J.txt",
       "c12J.txt"},
      {"invoice\xe2\x80\xaetxt.exe", "invoicetxt.exe"},  // a right-to-left override
      {"sep\xe2\x80\xa8"
       "arator",
       "separator"},
      {"bad\xff\xfe.txt", "bad\xef\xbf\xbd\xef\xbf\xbd.txt"},  // malformed UTF-8 becomes U+FFFD
  };
  for (const auto& [sOffered, sExpected] : cases) {
    SCOPED_TRACE(sOffered);
    EXPECT_EQ(safeFileName(sOffered), sExpected);
  }
}

TEST(SafeFileName, LongNamesKeepTheirExtensionWithinTheLimit) {
  // 307 bytes in all, so the stem has to be shortened; only the last extension, ".gz", is required
  // to survive.
  const std::string sLong = std::string(300, 'a') + ".tar.gz";
  const std::string sName = safeFileName(sLong);
  EXPECT_LE(sName.size(), 200u);
  EXPECT_TRUE(sName.ends_with(".gz"));
  // Multi-byte characters are never cut in half.
  std::string sWide;
  // Each character takes three bytes, which makes 450 bytes before the extension.
  for (int i = 0; i < 150; ++i) sWide += "\xe2\x82\xac";
  const std::string sCut = safeFileName(sWide + ".txt");
  EXPECT_LE(sCut.size(), 200u);
  // Without the four bytes of ".txt" the stem must be whole three-byte characters. For example, 65
  // of them give 195 + 4 = 199 bytes, while filling the limit exactly would leave 196, one byte of
  // a broken character.
  EXPECT_EQ((sCut.size() - 4) % 3, 0u);
  EXPECT_TRUE(sCut.ends_with(".txt"));
}

TEST(NewFile, NeverReplacesAFileAndAddsANumber) {
  testing::TempFolder folder;
  folder.write("got/report.txt", "old");
  folder.write("got/report (1).txt", "older");
  folder.write("got/README", "x");
  // Both "report.txt" and "report (1).txt" are taken, so the search has to go on to 2. The number
  // goes before the extension, or at the end when there is none, as for README below.
  NewFile first = createNewFile(folder / "got", "report.txt");
  EXPECT_EQ(first.path(), folder / "got/report (2).txt");
  ASSERT_TRUE(first.write("new", 3));
  ASSERT_TRUE(first.close());
  EXPECT_EQ(folder.read(folder / "got/report.txt"), "old");
  EXPECT_EQ(folder.read(folder / "got/report (1).txt"), "older");
  EXPECT_EQ(folder.read(folder / "got/report (2).txt"), "new");
  EXPECT_EQ(createNewFile(folder / "got", "README").path(), folder / "got/README (1)");
  // A folder that does not exist yet is made.
  EXPECT_EQ(createNewFile(folder / "fresh/deeper", "a.bin").path(), folder / "fresh/deeper/a.bin");
}

TEST(NewFile, ALinkPlantedUnderTheNameIsNotFollowed) {
  testing::TempFolder folder;
  folder.write("target.txt", "precious");
  std::filesystem::create_directories(folder / "got");
  std::filesystem::create_symlink(folder / "target.txt", folder / "got/notes.txt");
  // This link points at nothing, so a check that follows links would call the name free, and
  // opening it for creation could make missing.txt. The link itself must count as a taken name.
  std::filesystem::create_symlink(folder / "missing.txt", folder / "got/dangling.txt");
  NewFile viaLink = createNewFile(folder / "got", "notes.txt");
  EXPECT_EQ(viaLink.path(), folder / "got/notes (1).txt");
  NewFile viaDangling = createNewFile(folder / "got", "dangling.txt");
  EXPECT_EQ(viaDangling.path(), folder / "got/dangling (1).txt");
  ASSERT_TRUE(viaLink.write("overwrite?", 10));
  viaLink.close();
  EXPECT_EQ(folder.read(folder / "target.txt"), "precious");
  // exists() follows links, so the target is asked for by its own name to see that nothing was
  // created through the dangling link.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.txt"));
}

TEST(NewFile, DiscardLeavesNothingBehind) {
  testing::TempFolder folder;
  NewFile file = createNewFile(folder.path(), "partial.bin");
  ASSERT_TRUE(file.write("half", 4));
  // The name is already in the folder while the file is being written, so discard has to remove it
  // as well as close the file.
  file.discard();
  EXPECT_FALSE(std::filesystem::exists(folder / "partial.bin"));
}

TEST(ReceivedFile, AFailedTransferLeavesNothing) {
  testing::TempFolder temp;
  const auto folder = temp / "received";
  {
    // Going out of scope without keepAs stands for a transfer that broke off: the destructor has
    // to clean up the seven bytes already written.
    ReceivedFile file(folder);
    ASSERT_TRUE(file.write("partial", 7));
  }
  EXPECT_EQ(entriesIn(folder), 0u);
}

TEST(ReceivedFile, ACompleteFileNeverReplacesOne) {
  testing::TempFolder temp;
  const auto folder = temp / "received";
  std::filesystem::create_directories(folder);
  temp.write("received/a.txt", "first");
  // A link planted under the next name is not followed nor replaced either.
  std::filesystem::create_symlink(temp / "elsewhere.txt", folder / "a (1).txt");

  // The bytes are written before the final name is known; keepAs then looks for a free one,
  // passing over a.txt and the link at "a (1).txt".
  ReceivedFile file(folder);
  ASSERT_TRUE(file.write("second", 6));
  const std::filesystem::path saved = file.keepAs("a.txt");
  EXPECT_EQ(saved, folder / "a (2).txt");
  EXPECT_EQ(temp.read(saved), "second");
  EXPECT_EQ(temp.read(folder / "a.txt"), "first");
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere.txt"));
  // The three are a.txt, the planted link and "a (2).txt"; a temporary file left over would make a
  // fourth.
  EXPECT_EQ(entriesIn(folder), 3u);

  struct stat info {};
  // The entry count could miss a second name elsewhere; the link count cannot, as every further
  // hard link to the file raises it above one.
  ASSERT_EQ(::stat(saved.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u) << "no temporary name stays linked";

  // Nothing was written to this one: an empty file is still complete once it is given its name.
  ReceivedFile noExtension(folder);
  EXPECT_EQ(noExtension.keepAs("notes"), folder / "notes");
}

TEST(ReceivedFile, APartialIsContinuedAndOnlyACompleteOneGetsItsName) {
  testing::TempFolder temp;
  const auto folder = temp / "received";
  {
    // Opened under a fixed partial name and left without a byte, the file must go again, or each
    // attempt that never started would leave an entry behind.
    ReceivedFile empty(folder, ".partial-a");
    EXPECT_EQ(empty.size(), 0u);
  }
  EXPECT_EQ(entriesIn(folder), 0u) << "an empty partial is not kept";
  {
    ReceivedFile first(folder, ".partial-a");
    ASSERT_TRUE(first.write("hello ", 6));
    // Without this call the destructor would remove the file, as it does for a transfer without a
    // partial name. Keeping it is what lets the next object go on from byte 6.
    first.keepPartial();
  }
  EXPECT_EQ(temp.read(folder / ".partial-a"), "hello ");
  ReceivedFile second(folder, ".partial-a");
  EXPECT_EQ(second.size(), 6u);
  ASSERT_TRUE(second.write("world", 5));
  char buffer[16] = {};
  // The count returned is what the file holds, 6 kept bytes plus 5 new ones, not the 16 asked for.
  // It also shows that writing went on at the end and not over the start.
  EXPECT_EQ(second.readAt(0, buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  EXPECT_EQ(second.keepAs("greeting.txt"), folder / "greeting.txt");
  EXPECT_EQ(temp.read(folder / "greeting.txt"), "hello world");
  EXPECT_FALSE(std::filesystem::exists(folder / ".partial-a"));

  // A partial whose content turns out useless can be begun afresh under the same name, and discard
  // still removes it after that.
  ReceivedFile restarted(folder, ".partial-b");
  ASSERT_TRUE(restarted.write("stale", 5));
  ASSERT_TRUE(restarted.restart());
  ASSERT_TRUE(restarted.write("new", 3));
  restarted.discard();
  EXPECT_FALSE(std::filesystem::exists(folder / ".partial-b")) << "a spoiled partial goes";
}

TEST(ReceivedFile, APartialNameHoldingAnythingButOurOwnFileIsRefused) {
  testing::TempFolder temp;
  const auto folder = temp / "received";
  std::filesystem::create_directories(folder);
  temp.write("elsewhere.txt", "not to be appended to");
  std::filesystem::create_symlink(temp / "elsewhere.txt", folder / ".partial-link");
  // A hard link is a regular file in every respect, so neither a link check nor a type check
  // catches it. Taking it would append received bytes to elsewhere.txt, which the last check rules
  // out.
  std::filesystem::create_hard_link(temp / "elsewhere.txt", folder / ".partial-hard");
  std::filesystem::create_directory(folder / ".partial-folder");
  for (const char* pName : {".partial-link", ".partial-hard", ".partial-folder"}) {
    SCOPED_TRACE(pName);
    EXPECT_THROW(ReceivedFile(folder, pName), std::system_error);
  }
  EXPECT_EQ(temp.read(temp / "elsewhere.txt"), "not to be appended to");
}

TEST(HasRoomFor, RefusesWhatTheDiskCannotHold) {
  testing::TempFolder temp;
  const std::filesystem::path folder = temp / "not yet made";
  // Asking about room also makes the folder, so free space can be measured at the very place the
  // file will go.
  EXPECT_TRUE(hasRoomFor(folder, 1000));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::uintmax_t nAvailable = std::filesystem::space(folder).available;
  // Exactly the available space is already too much, because some of it has to stay free.
  EXPECT_FALSE(hasRoomFor(folder, nAvailable)) << "the reserve is kept";
  // The shift is done in uintmax_t because a plain int cannot be shifted by 60 bits.
  EXPECT_FALSE(hasRoomFor(folder, std::uintmax_t{4} << 60)) << "4 EiB";
}

}  // namespace
}  // namespace velmora::hosts
