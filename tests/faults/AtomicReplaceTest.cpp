// The settings file and the listing file are replaced whole: the new content goes to a file
// beside the old one, which is renamed over it only once complete. Real write failures below
// the seam (a file-size limit that stops a write half-way, a process killed in the middle of
// writing) leave the old file whole, and a failed write leaves no temporary file behind.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/Error.h"
#include "support/PluginTest.h"

namespace velmora::testing {
namespace {

// While it lives, no file of this process may grow past nBytes: a write that would is cut
// short, and the next one fails as on a full disk (SIGXFSZ is ignored so that it fails
// rather than kills). Nothing may be printed to a file meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t nBytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{nBytes, m_old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = SIG_DFL;
};

class AtomicReplaceTest : public PluginTest {
 protected:
  platform::Services& services() { return user(); }
  Text settingsPath() const { return ownDos() + u"\\maxdir.txt"; }
  // Runs a write with the file-size limit set; the error it raised, if any.
  std::optional<ErrorNumber> writeLimited(rlim_t nLimit, const Text& sPath, const Text& sContent) {
    std::optional<ErrorNumber> raised;
    FileSizeLimit limit(nLimit);
    try {
      services().writeTextFile(sPath, sContent);
    } catch (const Error& error) {
      raised = error.number();
    }
    return raised;
  }
};

TEST_F(AtomicReplaceTest, AWriteCutShortLeavesTheOldSettingsWholeAndNothingBeside) {
  writeSettings("E:|E:\\Share");
  const std::string sOld = readFile(own("maxdir.txt"));
  const Text sLong = u"E:|E:\\" + Text(4000, u'x') + u"\r\n";
  EXPECT_EQ(writeLimited(1024, settingsPath(), sLong), ErrorNumber::DiskFull);
  EXPECT_EQ(readFile(own("maxdir.txt")), sOld);
  EXPECT_EQ(ownFolderNames(), std::vector<std::string>{"maxdir.txt"});
}

// Both ways a file can fail half-way: a write that the worker makes fails (the disk fills
// after a few of its buffers), or the writer is dropped before it commits.
TEST_F(AtomicReplaceTest, ABigFileThatFailsHalfWayLeavesTheOldOneAndNothingBeside) {
  writeSettings("E:|E:\\Share");
  const std::string sOld = readFile(own("maxdir.txt"));
  const Text sBig = u"E:|E:\\" + Text(3000000, u'x') + u"\r\n";
  EXPECT_EQ(writeLimited(700 * 1024, settingsPath(), sBig), ErrorNumber::DiskFull);
  EXPECT_EQ(readFile(own("maxdir.txt")), sOld);
  EXPECT_EQ(ownFolderNames(), std::vector<std::string>{"maxdir.txt"});

  for (const platform::Durability durability :
       {platform::Durability::Durable, platform::Durability::Transient}) {
    std::unique_ptr<platform::TextFileWriter> file =
        services().createTextFile(settingsPath(), durability);
    file->write(sBig);
    file.reset();  // never committed
    EXPECT_EQ(readFile(own("maxdir.txt")), sOld);
    EXPECT_EQ(ownFolderNames(), std::vector<std::string>{"maxdir.txt"});
  }
}

TEST_F(AtomicReplaceTest, AListingFileCutShortFailsTheListingAndKeepsTheOldFile) {
  for (int i = 0; i < 40; ++i) {
    makeFile("Share/Big/" + std::to_string(100 + i) + std::string(40, 'x'));
  }
  makeFile("Share/Small/one.txt");
  switchOnAt(dos("Share"));
  request(u"cd---", u"!cd Big");
  ASSERT_TRUE(request(u"dir--", u"!dir").sTextToSend.starts_with(u"Too many files"));
  const std::string sOld = readFile(own("TempList.txt"));

  std::optional<ErrorNumber> raised;
  {
    FileSizeLimit limit(512);
    Text sAnswer = u"(untouched)";
    try {
      velmora.ReceiveNotify(u"dir--", u"!dir", u"Alice", {}, sAnswer);
    } catch (const Error& error) {
      raised = error.number();
    }
  }
  EXPECT_EQ(raised, ErrorNumber::DiskFull);
  EXPECT_EQ(readFile(own("TempList.txt")), sOld);
  EXPECT_EQ(ownFolderNames(), (std::vector<std::string>{"TempList.txt", "maxdir.txt"}));
  EXPECT_EQ(request(u"cd---", u"!cd ..").sTextToSend, u"Currently browsing: " + dos("Share"));
  EXPECT_EQ(request(u"dir--", u"!dir").sTextToSend, u"[Big] [Small] \r\n");
}

TEST_F(AtomicReplaceTest, WritesThatCannotStartOrFinishLeaveNoTemporaryFile) {
  writeSettings("E:|E:\\Share");
  const std::string sOld = readFile(own("maxdir.txt"));
  std::filesystem::create_directory(own("TempList.txt"));  // a folder where the file belongs
  const struct {
    Text sPath;
    ErrorNumber number;
  } kCases[] = {
      {ownDos() + u"\\TempList.txt", ErrorNumber::PathFileAccess},
      {ownDos() + u"\\missing\\maxdir.txt", ErrorNumber::PathNotFound},
  };
  for (const auto& c : kCases) {
    try {
      services().writeTextFile(c.sPath, u"new\r\n");
      ADD_FAILURE() << "wrote " << toUtf8(c.sPath);
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), c.number) << toUtf8(c.sPath);
    }
  }
  EXPECT_EQ(readFile(own("maxdir.txt")), sOld);
  EXPECT_EQ(ownFolderNames(), (std::vector<std::string>{"TempList.txt", "maxdir.txt"}));
}

// A process killed in the middle of writing the settings file (here by the file-size limit's
// own signal) leaves the previous file whole, so the next switch-on still works.
TEST_F(AtomicReplaceTest, ACrashInTheMiddleOfAWriteLeavesTheOldSettingsWhole) {
  makeDirectory("Share");
  writeSettings("E:|E:\\Share");
  const std::string sOld = readFile(own("maxdir.txt"));
  const Text sLong = u"E:|E:\\" + Text(100000, u'y') + u"\r\n";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit limit{4096, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    try {
      services().writeTextFile(settingsPath(), sLong);
    } catch (...) {
    }
    ::_exit(0);  // not reached: the signal ends the process half-way
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(child, &nStatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(nStatus)) << "status " << nStatus;
  EXPECT_EQ(WTERMSIG(nStatus), SIGXFSZ);

  EXPECT_EQ(readFile(own("maxdir.txt")), sOld);
  velmora.TurnOn();
  EXPECT_TRUE(velmora.serverOn());
  EXPECT_EQ(velmora.rootDir(), u"E:\\Share");

  // The next write replaces the file whole, as usual.
  services().writeTextFile(settingsPath(), u"E:|E:\\\r\n");
  EXPECT_EQ(readFile(own("maxdir.txt")), "E:|E:\\\r\n");
}

}  // namespace
}  // namespace velmora::testing
