// Faults through the platform seam: a full disk or a refused write of the listing file or the
// settings file, a current directory that is gone or unreadable, a drive that is not ready. For
// each: a clear failed call or answer, the plug-in's state as it was, the next request served
// normally, and the files on disk whole.
#include <tuple>

#include "faults/FaultyServices.h"
#include "plugin/Automation.h"
#include "plugin/Velmora.h"
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

using plugin::CallResult;
using plugin::Variant;

// Everything of the plug-in that a request may change, taken without creating the window.
struct PluginState {
  bool bServerOn = false;
  bool bSessionOpen = false;
  Text sSessionContact;
  std::tuple<int, int, int, int, int, int> start;
  Text sRootDir, sRootParent;
  bool bHasWindow = false;
  Text sDirectory, sFilePath;

  friend bool operator==(const PluginState&, const PluginState&) = default;
};

std::ostream& operator<<(std::ostream& out, const PluginState& s) {
  return out << "on=" << s.bServerOn << " open=" << s.bSessionOpen
             << " owner=" << toUtf8(s.sSessionContact) << " root=" << toUtf8(s.sRootDir)
             << " dir=" << toUtf8(s.sDirectory) << " files=" << toUtf8(s.sFilePath);
}

// One step of a session: a notify message from Alice, or a typed command of the serving user.
struct Step {
  TextView sCode;  // a notify code, or "/xdorvo" for a typed server command
  TextView sText;
};

struct Reply {
  CallResult call;
  Text sAnswer;
  bool operator==(const Reply& other) const {
    return call.bSucceeded == other.call.bSucceeded && call.result == other.call.result &&
           call.nErrorNumber == other.call.nErrorNumber && sAnswer == other.sAnswer;
  }
};

class FaultTest : public ShareTest {
 protected:
  FaultTest() {
    makeFile("Share/f.txt");
    makeFile("Share/Sub/a.txt");
    makeFile("Share/Sub/b.txt");
    // Enough long names for the listing to go to the listing file.
    for (int i = 0; i < 40; ++i)
      makeFile("Share/Big/" + std::to_string(100 + i) + std::string(30, 'x'));
    writeSettings(toUtf8(u"E:|" + dos("Share")));
    restart();
  }

  /// A fresh plug-in object on fresh fault-injecting services.
  void restart() {
    m_faulty = std::make_shared<FaultyServices>(userPointer());
    m_object = std::make_unique<plugin::PortableVelmora>(m_faulty);
  }

  plugin::Velmora& velmora() { return m_object->plugin(); }
  FaultyServices& faulty() { return *m_faulty; }

  Reply send(const Step& step) {
    Reply reply;
    if (step.sCode == u"/xdorvo") {
      std::vector<Variant> args{u"/xdorvo", Text(step.sText), plugin::ObjectRef{}, u""};
      reply.call = m_object->invoke(u"ParseCommand", args);
      reply.sAnswer = args[3].text();
    } else {
      std::vector<Variant> args{Text(step.sCode), Text(step.sText), u"Alice", plugin::ObjectRef{},
                                u"(untouched)"};
      reply.call = m_object->invoke(u"ReceiveNotify", args);
      reply.sAnswer = args[4].text();
    }
    return reply;
  }
  Reply send(TextView sCode, TextView sText) { return send(Step{sCode, sText}); }

  PluginState state() {
    plugin::Velmora& v = velmora();
    const platform::LocalTime& t = v.session().dSessionStart;
    PluginState s{v.serverOn(),
                  v.session().bSessionOpen,
                  v.session().sSessionContact,
                  {t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond},
                  v.rootDir(),
                  v.rootParent(),
                  v.hasForm1(),
                  {},
                  {}};
    if (s.bHasWindow) {
      s.sDirectory = v.Form1().view().directoryPath();
      s.sFilePath = v.Form1().view().filePath();
    }
    return s;
  }

  /// The files the plug-in keeps, as they stand on disk.
  std::pair<std::string, std::string> keptFiles() const {
    return {readFile(own("maxdir.txt")), readFile(own("TempList.txt"))};
  }

  void switchOn() {
    ASSERT_TRUE(send(u"/xdorvo", u"on").call.bSucceeded);
    user().notices.clear();
  }

 private:
  std::shared_ptr<FaultyServices> m_faulty;
  std::unique_ptr<plugin::PortableVelmora> m_object;
};

// A session that reads directories, moves, overflows into the listing file and asks for files.
const Step kSession[] = {
    {u"begin", u"!Begin session"}, {u"dir--", u"!dir"},       {u"cd---", u"!cd Sub"},
    {u"dir--", u"!dir"},           {u"get--", u"!get a.txt"}, {u"cd---", u"!cd .."},
    {u"cd---", u"!cd Big"},        {u"dir--", u"!dir"},       {u"get--", u"!get none"},
    {u"cd---", u"!cd .."},         {u"dir--", u"!dir"},       {u"statu", u"!Status"},
    {u"/xdorvo", u"on"},           {u"dir--", u"!dir"},       {u"end--", u"!End Session"},
};

// The countdown sweep: for each service and error, the first, second, third... call of the
// service fails once. The request that hits the fault fails cleanly and changes nothing; the
// same request sent again is answered as in a run without faults, and so is the rest.
TEST_F(FaultTest, EveryCallThatFailsLeavesTheStateAndTheFilesAsTheyWere) {
  std::vector<Reply> transcript;
  switchOn();
  for (const Step& step : kSession) transcript.push_back(send(step));
  for (const Reply& reply : transcript) ASSERT_TRUE(reply.call.bSucceeded);
  ASSERT_EQ(faulty().totalFaults(), 0);

  const struct {
    Service service;
    ErrorNumber number;
  } kFaults[] = {
      {Service::ReadDirectory, ErrorNumber::PermissionDenied},
      {Service::ReadDirectory, ErrorNumber::DeviceUnavailable},
      {Service::ReadDirectory, ErrorNumber::PathNotFound},
      {Service::WriteTextFile, ErrorNumber::DiskFull},
      {Service::WriteTextFile, ErrorNumber::PermissionDenied},
      {Service::ReadFirstLine, ErrorNumber::PermissionDenied},
      {Service::OpenBeneath, ErrorNumber::PermissionDenied},
      {Service::OpenBeneath, ErrorNumber::DeviceUnavailable},
  };
  for (const auto& fault : kFaults) {
    for (int nPassing = 0;; ++nPassing) {
      SCOPED_TRACE("service " + std::to_string(static_cast<int>(fault.service)) + ", error " +
                   std::to_string(static_cast<int>(fault.number)) + ", after " +
                   std::to_string(nPassing) + " calls");
      restart();
      switchOn();
      faulty().arm(fault.service, fault.number, nPassing);
      for (std::size_t i = 0; i < std::size(kSession); ++i) {
        const PluginState before = state();
        const auto filesBefore = keptFiles();
        const Reply reply = send(kSession[i]);
        if (reply.call.bSucceeded) {
          EXPECT_EQ(reply, transcript[i]) << "step " << i << ": " << toUtf8(reply.sAnswer);
          continue;
        }
        EXPECT_EQ(reply.call.nErrorNumber, static_cast<int>(fault.number)) << "step " << i;
        EXPECT_FALSE(reply.call.sErrorDescription.empty());
        EXPECT_EQ(reply.sAnswer, kSession[i].sCode == u"/xdorvo" ? u"" : u"(untouched)");
        EXPECT_EQ(state(), before) << "step " << i;
        EXPECT_EQ(keptFiles(), filesBefore) << "step " << i;
        EXPECT_EQ(send(kSession[i]), transcript[i]) << "step " << i << " sent again";
      }
      EXPECT_EQ(ownFolderNames(), (std::vector<std::string>{"TempList.txt", "maxdir.txt"}));
      if (faulty().faults(fault.service) == 0) {  // the countdown outran the session
        EXPECT_GT(nPassing, 0) << "the fault never fired";
        break;
      }
    }
  }
}

TEST_F(FaultTest, ADiskThatStaysFullFailsOnlyTheListingsThatNeedTheFile) {
  switchOn();
  send(u"begin", u"!Begin session");
  send(u"cd---", u"!cd Big");
  ASSERT_TRUE(send(u"dir--", u"!dir").call.bSucceeded);
  const auto files = keptFiles();

  faulty().arm(Service::WriteTextFile, ErrorNumber::DiskFull, 0, true);
  for (int i = 0; i < 3; ++i) {
    const Reply reply = send(u"dir--", u"!dir");
    EXPECT_FALSE(reply.call.bSucceeded);
    EXPECT_EQ(reply.call.nErrorNumber, 61);
    EXPECT_EQ(toUtf8(reply.call.sErrorDescription).rfind("Disk full", 0), 0u);
  }
  EXPECT_EQ(keptFiles(), files);
  EXPECT_EQ(send(u"get--", u"!get 100" + Text(30, u'x')).call.bSucceeded, true);
  EXPECT_EQ(send(u"cd---", u"!cd ..").sAnswer, u"Currently browsing: " + dos("Share"));
  EXPECT_EQ(send(u"dir--", u"!dir").sAnswer, u"[Big] [Sub] \r\nf.txt");

  faulty().disarmAll();
  send(u"cd---", u"!cd Big");
  EXPECT_TRUE(send(u"dir--", u"!dir").call.bSucceeded);
}

// The window's "Set Directory" cannot store: the user is told, the old settings file stays,
// and the next switch-on serves the old root.
TEST_F(FaultTest, ARefusedSettingsWriteKeepsTheOldRoot) {
  for (const ErrorNumber number : {ErrorNumber::DiskFull, ErrorNumber::PermissionDenied}) {
    restart();
    switchOn();
    const std::string sSettings = readFile(own("maxdir.txt"));
    user().inWindow = [&](platform::FormModel& window) {
      window.openDirectory(dos("Share") + u"\\Sub");
      faulty().arm(Service::WriteTextFile, number);
      window.pressSetDirectory();
    };
    EXPECT_TRUE(send(u"/xdorvo", u"setdir").call.bSucceeded);
    ASSERT_EQ(user().notices.size(), 1u);
    EXPECT_EQ(user().notices[0].rfind(u"Directory not set: " + describe(number), 0), 0u);
    EXPECT_EQ(readFile(own("maxdir.txt")), sSettings);
    EXPECT_EQ(ownFolderNames(), std::vector<std::string>{"maxdir.txt"});

    user().inWindow = nullptr;
    switchOn();
    EXPECT_EQ(velmora().rootDir(), dos("Share"));
    send(u"begin", u"!Begin session");
    EXPECT_EQ(send(u"dir--", u"!dir").sAnswer, u"[Big] [Sub] \r\nf.txt");
    user().notices.clear();
  }
}

TEST_F(FaultTest, AFirstSwitchOnWhoseRootCannotBeStoredFailsAndCanBeRepeated) {
  std::filesystem::remove(own("maxdir.txt"));
  restart();
  user().inWindow = [&](platform::FormModel& window) {
    window.openDirectory(dos("Share"));
    faulty().arm(Service::WriteTextFile, ErrorNumber::DiskFull);
    window.pressSetDirectory();
  };
  const Reply failed = send(u"/xdorvo", u"on");
  EXPECT_FALSE(failed.call.bSucceeded);
  EXPECT_EQ(failed.call.nErrorNumber, static_cast<int>(ErrorNumber::FileNotFound));
  EXPECT_FALSE(velmora().serverOn());
  EXPECT_FALSE(std::filesystem::exists(own("maxdir.txt")));
  EXPECT_EQ(send(u"begin", u"!Begin session").call.result, Variant(false));

  user().inWindow = nullptr;  // presses "Set Directory" where the window stands
  EXPECT_TRUE(send(u"/xdorvo", u"on").call.bSucceeded);
  EXPECT_TRUE(velmora().serverOn());
  EXPECT_EQ(velmora().rootDir(), dos("Share"));
}

// The directory the contact is in is deleted on disk between two requests: the next request
// first moves to the nearest directory above it that still exists, then answers as usual.
TEST_F(FaultTest, ACurrentDirectoryDeletedBetweenRequestsGivesWayToTheNearestAbove) {
  makeFile("Share/Sub/Deeper/d.txt");
  switchOn();
  send(u"begin", u"!Begin session");
  send(u"cd---", u"!cd Sub");
  send(u"cd---", u"!cd Deeper");
  ASSERT_EQ(send(u"dir--", u"!dir").sAnswer, u"\r\nd.txt");

  std::filesystem::remove_all(share("Share/Sub/Deeper"));
  EXPECT_EQ(send(u"dir--", u"!dir").sAnswer, u"\r\na.txt,b.txt");
  EXPECT_EQ(state().sDirectory, dos("Share/Sub"));

  const struct {
    TextView sCode, sText, sAnswer;
  } kCases[] = {
      {u"get--", u"!get a.txt", u"Error, file does not exist"},
      {u"cd---", u"!cd x", u"Directory does not exist\r\n#Currently browsing: E:\\Share"},
      {u"cd---", u"!cd ..", u"Currently browsing: E:\\Share"},
      {u"dir--", u"!dir", u"[Big] \r\nf.txt"},
  };
  for (const auto& c : kCases) {
    switchOn();
    send(u"cd---", u"!cd Sub");
    std::filesystem::remove_all(share("Share/Sub"));
    EXPECT_EQ(send(c.sCode, c.sText).sAnswer, c.sAnswer) << toUtf8(c.sText);
    EXPECT_EQ(state().sDirectory, dos("Share"));
    EXPECT_EQ(state().sFilePath, dos("Share"));
    makeFile("Share/Sub/a.txt");
  }
}

// The root itself is deleted while it is served: every request that needs the disk fails until
// the server is switched on again, also once a new folder of the same name is there. (Windows
// keeps a held folder's name until the handle is closed, so no new one can be made there; Wine
// lets one be made and cannot tell it from the old.)
#ifndef _WIN32
TEST_F(FaultTest, ARootDeletedWhileServedFailsUntilTheNextSwitchOn) {
  switchOn();
  send(u"begin", u"!Begin session");
  std::filesystem::remove_all(share("Share"));
  makeFile("Share/new.txt");

  const PluginState before = state();
  for (const TextView sText : {u"!dir", u"!cd x", u"!cd ..", u"!get new.txt"}) {
    const Reply reply = send(sText.substr(1, 3) == u"dir"   ? u"dir--"
                             : sText.substr(1, 3) == u"get" ? u"get--"
                                                            : u"cd---",
                             sText);
    EXPECT_FALSE(reply.call.bSucceeded) << toUtf8(sText);
    EXPECT_EQ(reply.call.nErrorNumber, static_cast<int>(ErrorNumber::PathNotFound));
    EXPECT_EQ(reply.sAnswer, u"(untouched)");
    EXPECT_EQ(state(), before);
  }
  EXPECT_EQ(send(u"statu", u"!Status").sAnswer, u"Server is enabled");
  switchOn();
  EXPECT_EQ(send(u"dir--", u"!dir").sAnswer, u"\r\nnew.txt");
  EXPECT_TRUE(velmora().session().bSessionOpen);
}
#endif

// A drive that is not ready: a root on a drive letter that nothing stands for.
TEST_F(FaultTest, ARootOnADriveThatIsNotReady) {
  writeSettings("Q:|Q:\\Share");
  const Reply off = send(u"/xdorvo", u"on");
  EXPECT_FALSE(off.call.bSucceeded);
  EXPECT_EQ(off.call.nErrorNumber, static_cast<int>(ErrorNumber::DeviceUnavailable));
  EXPECT_FALSE(velmora().serverOn());
  EXPECT_EQ(velmora().rootDir(), u"");

  // While on at a good root, a failed switch-on keeps the server, the session and the root.
  writeSettings(toUtf8(u"E:|" + dos("Share")));
  switchOn();
  send(u"begin", u"!Begin session");
  send(u"cd---", u"!cd Sub");
  writeSettings("Q:|Q:\\Share");
  const PluginState before = state();
  const Reply again = send(u"/xdorvo", u"on");
  EXPECT_EQ(again.call.nErrorNumber, static_cast<int>(ErrorNumber::DeviceUnavailable));
  EXPECT_EQ(state(), before);
  EXPECT_EQ(send(u"dir--", u"!dir").sAnswer, u"\r\na.txt,b.txt");
}

}  // namespace
}  // namespace velmora::testing
