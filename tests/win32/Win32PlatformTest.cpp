// The Windows platform's own rules under the core: hidden and system attributes, links and
// junctions, the ANSI code page, whole-file replacement and the module's own folder.
#include <algorithm>

#include "platform/Error.h"
#include "support/TestServices.h"
#include "win32/Resources.h"

namespace velmora::testing {
namespace {

class Win32PlatformTest : public ShareTest {
 protected:
  platform::Services& native() { return user(); }
  // The call replaces the whole attribute set instead of adding to it, so each call names all it
  // wants. A failed ASSERT_TRUE leaves only this helper: the test is marked failed but runs on.
  void setAttributes(const std::string& sRelative, DWORD nAttributes) {
    ASSERT_TRUE(::SetFileAttributesW(share(sRelative).wstring().c_str(), nAttributes));
  }
};

TEST_F(Win32PlatformTest, HiddenAndSystemEntriesAreNeitherListedNorPlainFiles) {
  for (const char* s : {"d/seen.txt", "d/hidden.txt", "d/system.txt", "d/both.txt"}) makeFile(s);
  makeDirectory("d/Visible");
  makeDirectory("d/Secret");
  setAttributes("d/hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  setAttributes("d/system.txt", FILE_ATTRIBUTE_SYSTEM);
  setAttributes("d/both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  setAttributes("d/Secret", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

  const platform::DirectoryContents contents = native().readDirectory(dos("d"));
  EXPECT_EQ(sortedNames(contents.subdirectories), std::vector<Text>{u"Visible"});
  EXPECT_EQ(sortedNames(contents.files), std::vector<Text>{u"seen.txt"});

  // A pattern holds when at least one plain file matches: s*.txt meets seen.txt and system.txt and
  // holds through the first, while h*.txt meets only hidden.txt and does not. SEEN.TXT holds
  // because names compare without case.
  const struct {
    const char16_t* sName;
    bool bPlain;
  } kCases[] = {
      {u"seen.txt", true},    {u"SEEN.TXT", true}, {u"hidden.txt", false},
      {u"system.txt", false}, {u"Visible", false}, {u"missing.txt", false},
      {u"s*.txt", true},      {u"h*.txt", false},  {u"*.nothing", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(native().isPlainFile(dos("d") + u"\\" + c.sName), c.bPlain) << toUtf8(c.sName);
  }
}

TEST_F(Win32PlatformTest, AFileIsNoDirectoryAndAnEmptyOneHasNoEntries) {
  makeFile("file.txt");
  makeDirectory("empty");
  // A file must raise an error; an empty listing could not be told from that of the empty
  // directory below.
  EXPECT_THROW(native().readDirectory(dos("file.txt")), Error);
  const platform::DirectoryContents contents = native().readDirectory(dos("empty"));
  EXPECT_TRUE(contents.subdirectories.empty());
  EXPECT_TRUE(contents.files.empty());
}

TEST_F(Win32PlatformTest, TextFilesAreInTheAnsiCodePage) {
  // Bytes that are not UTF-8 read as the ANSI code page reads them, whatever it is.
  const std::string sBytes = "caf\xe9|\xc4\xd6\xdc";
  makeFile("ansi.txt", sBytes + "\r\nsecond\r\n");
  std::wstring sExpected(16, L'\0');
  sExpected.resize(static_cast<std::size_t>(::MultiByteToWideChar(
      CP_ACP, 0, sBytes.data(), static_cast<int>(sBytes.size()), sExpected.data(), 16)));
  EXPECT_EQ(native().readFirstLine(dos("ansi.txt")), Text(sExpected.begin(), sExpected.end()));

  // A character the code page has no form for is written as its default character.
  native().writeTextFile(dos("out.txt"), u"a\u4e2d\u0416\r\n");
  std::string sWritten = readFile(share("out.txt"));
  char sAnsi[16] = {};
  BOOL bDefaultUsed = FALSE;
  // The explicit count of 5 covers the letter, the two characters after it, CR and LF without a
  // terminating null, so nLength is the exact size the file must have.
  const int nLength =
      ::WideCharToMultiByte(CP_ACP, 0, L"a\u4e2d\u0416\r\n", 5, sAnsi, 16, nullptr, &bDefaultUsed);
  EXPECT_EQ(sWritten, std::string(sAnsi, static_cast<std::size_t>(nLength)));
}

TEST_F(Win32PlatformTest, AReplacementThatCannotTakeThePlaceLeavesTheOldFileWhole) {
  native().writeTextFile(dos("maxdir.txt"), u"E:|E:\\\r\n");
  // Another program holds the file open without letting it be deleted or renamed over.
  win32::FileHandle held(::CreateFileW(share("maxdir.txt").wstring().c_str(), GENERIC_READ,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  try {
    native().writeTextFile(dos("maxdir.txt"), u"X|Y\r\n");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), ErrorNumber::PermissionDenied);
  }
  held.reset();
  EXPECT_EQ(readFile(share("maxdir.txt")), "E:|E:\\\r\n");
  // Nothing of the attempt is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(share()), {}), 1);
}

TEST_F(Win32PlatformTest, LinksAreMarkedAndFollowedOnlyWhereTheyStayBeneath) {
  makeDirectory("inside/target");
  makeDirectory("outside");
  // Its name starts with the root's name, so a bare prefix comparison of paths would wrongly take
  // it for a place inside.
  makeDirectory("insidePrivate");
  const auto link = [&](const char* sLink, const char* sTarget) {
    ::CreateSymbolicLinkW(share(sLink).wstring().c_str(), share(sTarget).wstring().c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */);
    // Wine answers success and creates nothing, so the link's own attributes decide.
    const DWORD nAttributes = ::GetFileAttributesW(share(sLink).wstring().c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without this first test a link that was not
    // made would look like a reparse point.
    return nAttributes != INVALID_FILE_ATTRIBUTES &&
           (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  if (!link("inside/near", "inside/target") || !link("inside/far", "outside") ||
      !link("inside/sibling", "insidePrivate")) {
    GTEST_SKIP() << "this system creates no symbolic links here (Wine: a stub)";
  }
  const std::unique_ptr<platform::DirectoryHandle> root = native().openDirectory(dos("inside"));
  const platform::DirectoryContents contents =
      native().readOpenedDirectory(*root, platform::Entries::All);
  // These are target, near, far and sibling. Links are listed and marked wherever they lead; only
  // opening them is limited to the root.
  ASSERT_EQ(contents.subdirectories.size(), 4u);
  for (std::size_t i = 0; i < contents.subdirectories.size(); ++i) {
    EXPECT_EQ(contents.subdirectories.isLink(i), contents.subdirectories.name(i) != u"target")
        << toUtf8(contents.subdirectories.name(i));
  }
  EXPECT_NE(native().openBeneath(*root, {u"near"}), nullptr);
  // C:\x\inside does not hold C:\x\insidePrivate.
  for (const Text& sName : {Text(u"far"), Text(u"sibling")}) {
    // The open itself follows the link; the refusal comes from comparing final paths. For sibling
    // the character after the root's length is P and not a backslash, so the root does not hold
    // it.
    EXPECT_EQ(native().openBeneath(*root, {sName}), nullptr) << toUtf8(sName);
    EXPECT_EQ(native().resolveBeneath(*root, {sName}).kind, platform::Resolved::Kind::None);
  }
}

TEST_F(Win32PlatformTest, WhatIsOpenedBeneathARootIsReadFromItsHandle) {
  makeFile("share/Sub/notes.txt");
  makeDirectory("share2");
  const std::unique_ptr<platform::DirectoryHandle> root = native().openDirectory(dos("share"));
  const std::unique_ptr<platform::DirectoryHandle> sub = native().openBeneath(*root, {u"SUB"});
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sortedNames(native().readOpenedDirectory(*sub, platform::Entries::All).files),
            std::vector<Text>{u"notes.txt"});
  // The same handle is read a second time: each reading must start again at the first entry, since
  // one that went on from where the last ended would find nothing.
  EXPECT_EQ(sortedNames(native().readOpenedDirectory(*sub, platform::Entries::All).files),
            std::vector<Text>{u"notes.txt"});
  EXPECT_EQ(native().openBeneath(*root, {})->identity(), root->identity());
  for (const TextView sName : {u"missing", u"..", u"Sub\\..", u"..\\share2", u"*"}) {
    // Of these only "missing" reaches the file system; the others are not single names and are
    // turned down before anything is opened.
    EXPECT_EQ(native().openBeneath(*root, {Text(sName)}), nullptr) << toUtf8(sName);
  }
  const platform::Resolved file = native().resolveBeneath(*root, {u"sub", u"NOTES.TXT"});
  EXPECT_EQ(file.kind, platform::Resolved::Kind::PlainFile);
  // Though asked for as sub and NOTES.TXT, the file comes back with its folder's identity and its
  // name as stored on disk, because both are worked out from the final path.
  EXPECT_EQ(file.folder, sub->identity());
  EXPECT_EQ(file.sName, u"notes.txt");
  // A whole drive as the root holds everything on it.
  const std::unique_ptr<platform::DirectoryHandle> drive = native().openDirectory(u"E:\\");
  // A drive's final path loses its trailing backslash before the comparison, so C: is followed by
  // a separator in C:\share\Sub and counts as a whole component.
  EXPECT_NE(native().openBeneath(*drive, {u"share", u"Sub"}), nullptr);
  // The system does open a file this way; the error comes from the check of its directory
  // attribute.
  EXPECT_THROW(native().openDirectory(dos("share/Sub/notes.txt")), Error);
}

TEST(Win32OwnFolder, IsTheFolderOfTheLoadedModule) {
  std::wstring sProgram(MAX_PATH * 4, L'\0');
  // nullptr asks for the running program's own file. The returned length leaves out the
  // terminating null, so resize() cuts the buffer to the path alone.
  sProgram.resize(::GetModuleFileNameW(nullptr, sProgram.data(), MAX_PATH * 4));
  const std::wstring sFolder = sProgram.substr(0, sProgram.find_last_of(L'\\'));
  const Text sOwn = platform::makeNativeServices(platform::NativeOptions{})->ownFolder();
  EXPECT_EQ(sOwn, Text(sFolder.begin(), sFolder.end()));
}

}  // namespace
}  // namespace velmora::testing
