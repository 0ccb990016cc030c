// Secret files: a regular file of the user's alone, never through a link, its first line;
// in the service manager's credentials directory a file others cannot read.
#include "hosts/common/console/SecretFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/common/console/tests/TempFolder.h"

namespace velmora::hosts {
namespace {

using testing::TempFolder;

// Turns the outcome into text: the error's message, or "taken" when the file was accepted. As
// "taken" holds none of the phrases searched for, a file wrongly accepted fails the check. Another
// kind of exception is not caught and fails the test by itself.
std::string faultOf(const std::filesystem::path& path, const char* pCredentials = nullptr) {
  try {
    readSecretFile(path, "password file", pCredentials);
  } catch (const SecretFileError& error) {
    return error.what();
  }
  return "taken";
}

TEST(SecretFile, ReadsTheFirstLineOfAFileOfTheUsersAlone) {
  TempFolder temp;
  const std::pair<const char*, const char*> cases[] = {
      {"s3cret\nsecond line\n", "s3cret"},
      {"s3cret\r\n", "s3cret"},
      {"no line break", "no line break"},
      {" spaces kept ", " spaces kept "},
  };
  // The mode is set after each write, since that of a freshly made file depends on the umask. Only
  // the line end is removed, "\r\n" as a whole; spaces around the secret belong to it.
  for (const auto& [pContent, pSecret] : cases) {
    temp.write("pw", pContent);
    ::chmod((temp / "pw").c_str(), 0600);
    EXPECT_EQ(readSecretFile(temp / "pw", "password file", nullptr), pSecret);
  }
  // The owner needs no write permission: a file with mode 0400 is as private as one with 0600.
  temp.write("read-only", "s3cret");
  ::chmod((temp / "read-only").c_str(), 0400);
  EXPECT_EQ(readSecretFile(temp / "read-only", "password file", nullptr), "s3cret");
}

TEST(SecretFile, RefusesFilesOthersCouldReadOrThatAreNotTheFileItself) {
  TempFolder temp;
  // Makes a file with exactly the given mode, so each case below differs from an acceptable file
  // in one respect.
  auto secret = [&](const char* pName, const std::string& sContent, mode_t mode) {
    temp.write(pName, sContent);
    ::chmod((temp / pName).c_str(), mode);
    return temp / pName;
  };
  // The link's target would be accepted on its own, so being a link is the only reason left for
  // refusing it. The folder gets mode 0700 for the same purpose.
  const std::filesystem::path good = secret("good", "s3cret\n", 0600);
  std::filesystem::create_symlink(good, temp / "link");
  std::filesystem::create_directory(temp / "folder");
  ::chmod((temp / "folder").c_str(), 0700);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    const char* pSays;
  };
  // One stray permission bit is enough: 0604 lets others read, 0640 lets the group read and 0620
  // lets the group write. "\nsecond\n" counts as empty because only the first line matters.
  const Case cases[] = {
      {secret("world", "s3cret", 0604),
       "readable or writable by group or others; make it yours alone (chmod 600)"},
      {secret("group", "s3cret", 0640), "readable or writable by group or others"},
      {secret("writable", "s3cret", 0620), "readable or writable by group or others"},
      {temp / "link", "is a symbolic link"},
      {temp / "missing", "cannot be opened: No such file or directory"},
      {temp / "folder", "is no regular file"},
      {temp / "fifo", "is no regular file"},  // and never waits for a writer
      {secret("empty", "\nsecond\n", 0600), "is empty"},
      {secret("nothing", "", 0600), "is empty"},
      {secret("long", std::string(5000, 'x'), 0600), "first line longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    const std::string sFault = faultOf(c.path);
    EXPECT_NE(sFault.find("the password file " + c.path.string()), std::string::npos) << sFault;
    EXPECT_NE(sFault.find(c.pSays), std::string::npos) << sFault;
  }
}

TEST(SecretFile, RefusesAFileOfAnotherUser) {
  TempFolder temp;
  temp.write("theirs", "s3cret");
  ::chmod((temp / "theirs").c_str(), 0600);
  // The group argument of -1 leaves the group as it is. Any user id but our own will do, so the
  // next number is taken even if no account has it.
  if (::chown((temp / "theirs").c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "giving a file away needs root";
  }
  EXPECT_NE(faultOf(temp / "theirs").find("must belong to the user running the host"),
            std::string::npos);
}

TEST(SecretFile, InTheCredentialsDirectoryOthersMustHaveNothing) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "credentials");
  const std::string sCredentials = (temp / "credentials").string();
  temp.write("credentials/pw", "s3cret\n");
  const std::filesystem::path file = temp / "credentials/pw";
  // The service manager may hand the file over by an ACL: the group bits show its mask.
  ::chmod(file.c_str(), 0440);
  // The same file with mode 0440 is accepted when its folder is named as the credentials directory
  // and refused when it is not, so the looser rule depends on that argument.
  EXPECT_EQ(readSecretFile(file, "password file", sCredentials.c_str()), "s3cret");
  EXPECT_NE(faultOf(file).find("group or others"), std::string::npos);
  ::chmod(file.c_str(), 0444);
  EXPECT_NE(faultOf(file, sCredentials.c_str()).find("open to other users"), std::string::npos);
  // The target now has mode 0444 and would be refused for that too; the message must still speak
  // of the link, which is therefore noticed first.
  std::filesystem::create_symlink(file, temp / "credentials/link");
  EXPECT_NE(faultOf(temp / "credentials/link", sCredentials.c_str()).find("symbolic link"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::hosts
