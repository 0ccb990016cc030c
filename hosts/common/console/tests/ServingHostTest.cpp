// The serving core with a stand-in plug-in that answers as no sound plug-in would (nothing, a
// very long line, odd line ends, a file that cannot be opened, a failure) and a recording
// transport: every answer is carried as it is or dropped with a console line, and the host
// goes on serving. Also the per-contact bound on requests waiting for the plug-in.
#include "hosts/common/console/ServingHost.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>

#include "hosts/common/console/tests/TempFolder.h"
#include "session/NotifyMessage.h"

namespace velmora::hosts {
namespace {

// Answers ParseCommand from a contact ("/xclient ...") with a get request, and ReceiveNotify
// with the scripted text (or fails it). It can be made to wait before answering.
class StandInPlugin final : public plugin::AutomationObject {
 public:
  struct Script {
    Text sAnswer;
    bool bFail = false;
    bool bParseBuildsNothing = false;
  };
  StandInPlugin(Script script, std::shared_ptr<std::mutex> gate)
      : m_script(std::move(script)), m_gate(std::move(gate)) {}

  // Results go back through args, written in place at fixed positions, while the returned value
  // only says that the call worked. A method not named here succeeds and leaves its arguments
  // alone.
  plugin::CallResult invoke(TextView sName, std::vector<plugin::Variant>& args) override {
    plugin::CallResult result;
    result.result = plugin::Variant(true);
    if (sName == u"GetPublishInfo") {
      args[0] = plugin::Variant(Text(u"Stand-in"));
      args[1] = plugin::Variant(std::int32_t{0});
      args[2] = plugin::Variant(std::int32_t{0});
    } else if (sName == u"ParseCommand") {
      if (!m_script.bParseBuildsNothing) {
        // The command text is not looked at: whatever was typed or sent as a plain command becomes
        // the same get request for "x".
        args[3] = plugin::Variant(session::buildNotifyMessage(session::code::kGet, u"x"));
      }
    } else if (sName == u"ReceiveNotify") {
      // The gate protects no data. A test that holds it keeps the plug-in busy inside this call,
      // while ParseCommand stays free to answer.
      const std::lock_guard wait(*m_gate);
      if (m_script.bFail) {
        result.bSucceeded = false;
        result.nErrorNumber = 53;
        result.sErrorDescription = u"File not found";
      } else {
        args[4] = plugin::Variant(m_script.sAnswer);
      }
    }
    return result;
  }

 private:
  Script m_script;
  std::shared_ptr<std::mutex> m_gate;
};

// Records what the core asks of the network; work posted to the network's thread waits until
// the test runs it.
class RecordingTransport final : public ContactTransport {
 public:
  // May be called from the plug-in's thread, so the queue is locked and a waiting runPosted is
  // woken.
  void post(std::function<void()> work) override {
    const std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(work));
    m_ready.notify_all();
  }
  /// Runs posted work until nCount pieces ran; fails after a few seconds without any.
  void runPosted(std::size_t nCount = 1) {
    for (std::size_t i = 0; i < nCount; ++i) {
      std::function<void()> work;
      {
        std::unique_lock lock(m_mutex);
        // Each piece gets its own ten seconds. A failed ASSERT only leaves this function, so the
        // calling test carries on with its next line.
        ASSERT_TRUE(
            m_ready.wait_for(lock, std::chrono::seconds(10), [&] { return !m_posted.empty(); }));
        work = std::move(m_posted.front());
        m_posted.pop_front();
      }
      // Runs after the lock is released, because work that posts more work would otherwise lock
      // the same mutex twice and hang.
      work();
    }
  }
  std::string contactKey(const std::string& sTo) const override { return sTo; }
  std::string shownName(const std::string& sTo) const override { return sTo; }
  std::string conversation() const override { return {}; }
  // The sending methods write each call as one line with its kind in front, so a test compares
  // kind, receiver and text, and the order among them, in one go.
  void sendTyped(const std::string& sTo, const std::string& sText) override {
    sent.push_back("typed " + sTo + ": " + sText);
  }
  void sendAnswer(const std::string& sTo, const std::vector<std::string>& lines) override {
    for (const std::string& sLine : lines) sent.push_back("answer " + sTo + ": " + sLine);
  }
  void sendNote(const std::string& sTo, std::string_view sText) override {
    sent.push_back("note " + sTo + ": " + std::string(sText));
  }
  void offerFile(const std::string& sTo, const std::filesystem::path& file,
                 bool bTellContact) override {
    sent.push_back("file " + sTo + ": " + file.filename().string() +
                   (bTellContact ? " (told)" : ""));
  }
  void expectFile(const std::string&) override {}
  bool hostCommand(const std::string&, const std::string&) override { return false; }

  // No mutex guards this list, so it must be filled and read on the test's own thread, which is
  // where runPosted runs the posted work.
  std::vector<std::string> sent;

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_posted;
};

// Puts an outcome into one comparable line, such as "offered there.txt 1" for a file of one byte.
// std::visit needs an overload for each alternative, so a new kind of outcome has to be added here
// before the tests compile.
std::string shownOutcome(const RequestOutcome& outcome) {
  struct Shown {
    std::string operator()(const Listed& listed) const {
      return "listed " + std::to_string(listed.nEntries);
    }
    std::string operator()(const Offered& offered) const {
      return "offered " + offered.sName + " " + std::to_string(offered.nSize);
    }
    std::string operator()(const Refused& refused) const { return "refused " + refused.sReason; }
    std::string operator()(const Answered& answered) const { return "answered " + answered.sWhat; }
  };
  return std::visit(Shown{}, outcome);
}

class ServingHostTest : public ::testing::Test {
 protected:
  // Starts a host whose plug-in follows the script. Only drive E is mapped, to a folder holding
  // the one-byte there.txt, so a path on Q can never be resolved.
  void startWith(StandInPlugin::Script script, RequestRate rate = {}) {
    m_folder.write("share/there.txt", "x");
    platform::NativeOptions options;
    options.driveFolders['E'] = (m_folder / "share").string();
    m_serving = std::make_unique<ServingHost>(
        m_console, m_transport,
        HostWording{"host commands: /quit", "/chat JID", {u"a message", u"by link"}}, rate);
    // The callback borrows script and options from this function and moves the script out, so it
    // has to run once, and before startWith returns.
    m_serving->start([&](PublishInfo& published) {
      auto plugin = std::make_unique<HostedPlugin>(
          std::make_unique<StandInPlugin>(std::move(script), m_gate), options);
      std::string sOperation;
      plugin->start(Text(), {}, published, sOperation);
      return plugin;
    });
  }
  bool shown(const std::string& sPart) const {
    return m_shown.str().find(sPart) != std::string::npos;
  }

  testing::TempFolder m_folder;
  std::ostringstream m_shown;
  // Built on m_shown and therefore declared after it: members are made in this order and destroyed
  // in reverse.
  Console m_console{m_shown, false};
  RecordingTransport m_transport;
  std::shared_ptr<std::mutex> m_gate = std::make_shared<std::mutex>();
  std::unique_ptr<ServingHost> m_serving;  // ends its plug-in thread before the rest goes
};

TEST_F(ServingHostTest, AnyAnswerIsCarriedOrDroppedWithALineAndTheHostGoesOn) {
  const std::string sLong(100000, 'L');
  // The table holds views and not copies, so the long text needs a variable that outlives it.
  const Text sLongAnswer = fromUtf8(sLong);
  struct Case {
    std::string sName;
    TextView sAnswer;
    bool bFail = false;
    std::vector<std::string> expectedSent;
    std::string sConsole;  // a line the console must show; empty: none in particular
  };
  // A "\r\n" counts as one line end, a lone "\r" or "\n" as one each. So "three\r\n\r\rfour" gives
  // "three", two empty lines and "four", and "\r\n\n\r" has three ends and thus four empty lines.
  // A text with no characters sends nothing at all. A missing file on drive E is still handed to
  // the transport, while one on the unmapped Q is refused before that.
  const Case kCases[] = {
      {"an empty answer", u"", false, {}, "(the request from bob was not answered)"},
      {"a very long answer", sLongAnswer, false, {"answer bob: " + sLong}, ""},
      {"odd line ends",
       u"one\rtwo\n\nthree\r\n\r\rfour",
       false,
       {"answer bob: one", "answer bob: two", "answer bob: ", "answer bob: three",
        "answer bob: ", "answer bob: ", "answer bob: four"},
       ""},
      {"only line ends",
       u"\r\n\n\r",
       false,
       {"answer bob: ", "answer bob: ", "answer bob: ", "answer bob: "},
       ""},
      {"a file that is not there",
       u"Sending\r\n#/dropfile E:\\missing.txt",
       false,
       {"answer bob: Sending", "file bob: missing.txt (told)"},
       ""},
      {"a file on no drive",
       u"#/dropfile Q:\\nowhere.txt",
       false,
       {"note bob: Sorry, the file cannot be sent"},
       "cannot send the file Q:\\nowhere.txt"},
      {"a dropfile line with no path",
       u"#/dropfile ",
       false,
       {"note bob: Sorry, the file cannot be sent"},
       "cannot send the file"},
      {"a failed call",
       u"",
       true,
       {"note bob: Sorry, the server could not answer that request"},
       "the plug-in failed"},
  };
  for (const Case& c : kCases) {
    // The plain form goes through ParseCommand first, which builds the same get request, so both
    // ways must end in the same lines.
    for (const bool bPlain : {false, true}) {
      SCOPED_TRACE(c.sName + (bPlain ? " (plain !get)" : " (notify message)"));
      m_transport.sent.clear();
      m_shown.str({});
      // The old host goes before the new one is made. Assigning alone would build the new one
      // first, and for a moment two hosts would share the console and the transport.
      m_serving.reset();
      startWith({Text(c.sAnswer), c.bFail});
      const Text sRequest =
          bPlain ? Text(u"!get x") : session::buildNotifyMessage(session::code::kGet, u"x");
      m_serving->contactAsks("bob", "bob@b.test", sRequest, bPlain);
      m_transport.runPosted();
      EXPECT_EQ(m_transport.sent, c.expectedSent);
      if (!c.sConsole.empty()) {
        EXPECT_TRUE(shown(c.sConsole)) << m_shown.str();
      }
      // The host goes on: the next request is served as well.
      m_serving->contactAsks("carol", "carol@c.test", u"!help", true);
      m_transport.runPosted();
      ASSERT_FALSE(m_transport.sent.empty());
      EXPECT_TRUE(m_transport.sent.back().starts_with("answer carol: ")) << m_transport.sent.back();
    }
  }
}

TEST_F(ServingHostTest, APlainCommandThePlugInBuildsNothingForIsPointedToHelp) {
  // The third value makes ParseCommand succeed but leave its result empty, so there is no request
  // to pass on and bob needs a reply all the same.
  startWith({u"", false, true});
  m_serving->contactAsks("bob", "bob", u"!get x", true);
  m_transport.runPosted();
  ASSERT_EQ(m_transport.sent.size(), 1u);
  EXPECT_TRUE(m_transport.sent[0].find("!help") != std::string::npos) << m_transport.sent[0];
}

TEST_F(ServingHostTest, AContactWithTooManyRequestsWaitingIsToldOnceAndOthersAreServed) {
  // The burst of 100 is out of reach for six requests, so only the bound of two waiting ones can
  // take effect.
  startWith({u"done"}, RequestRate{100, std::chrono::milliseconds(1), 2, 8});
  {
    // The plug-in is busy: the contact's requests pile up behind it.
    const std::lock_guard busy(*m_gate);
    const Text sRequest = session::buildNotifyMessage(session::code::kGet, u"x");
    // The first two are taken and wait, the third is turned away with the note, and the last three
    // are dropped without a word.
    for (int i = 0; i < 6; ++i) m_serving->contactAsks("flood", "flood", sRequest, false);
    m_serving->contactAsks("carol", "carol", sRequest, false);
    // No posted work has run yet, so the refusal was sent from within contactAsks and did not have
    // to wait for the busy plug-in.
    EXPECT_EQ(m_transport.sent,
              std::vector<std::string>{"note flood: " + std::string(kTooManyRequests)});
    EXPECT_TRUE(shown("too many requests from flood")) << m_shown.str();
  }
  // The gate has to be free by now, or the plug-in could not answer and this would time out.
  m_transport.runPosted(3);  // flood's two and carol's one
  const std::vector<std::string> expected = {"note flood: " + std::string(kTooManyRequests),
                                             "answer flood: done", "answer flood: done",
                                             "answer carol: done"};
  EXPECT_EQ(m_transport.sent, expected);
  // Answered: the contact may ask again.
  m_serving->contactAsks("flood", "flood", u"!help", true);
  m_transport.runPosted();
  EXPECT_TRUE(m_transport.sent.back().starts_with("answer flood: ")) << m_transport.sent.back();
}

TEST_F(ServingHostTest, EveryRequestIsObservedWithWhatBecameOfIt) {
  struct Case {
    std::string sName;
    TextView sCode;
    TextView sAnswer;
    bool bFail;
    std::string sOutcome;  // as shownOutcome writes it
  };
  // The listing counts 5: the folders "A" and "B c" plus the files "x.txt", "y z.txt" and "w". The
  // space after the last bracket adds no entry, and neither does the sentence about an empty
  // folder. The size 1 is that of the file startWith writes.
  const Case kCases[] = {
      {"an answer", session::code::kBegin, u"Session begun at 10:00:00", false,
       "answered Session begun at 10:00:00"},
      {"a listing", session::code::kDir, u"[A] [B c] \r\nx.txt,y z.txt,w", false, "listed 5"},
      {"an empty folder", session::code::kDir, u"Directory is empty!", false, "listed 0"},
      {"a file", session::code::kGet, u"Sending\r\n#/dropfile E:\\there.txt", false,
       "offered there.txt 1"},
      {"a file on no drive", session::code::kGet, u"#/dropfile Q:\\nowhere.txt", false,
       "refused the file cannot be sent"},
      {"a failed call", session::code::kGet, u"", true,
       "refused the plug-in failed: error 53: File not found"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sName);
    m_serving.reset();
    startWith({Text(c.sAnswer), c.bFail});
    std::vector<std::string> observed;
    // The observer borrows observed, which ends with this round, so no request may be answered
    // after that. The reset at the top of the next round drops the observer along with its host.
    m_serving->observeRequests([&](const std::string& sIdentity, const std::string& sRequest,
                                   const RequestOutcome& outcome) {
      observed.push_back(sIdentity + " | " + sRequest + " | " + shownOutcome(outcome));
    });
    m_serving->contactAsks("bob", "bob!b@b.test", session::buildNotifyMessage(c.sCode, u"x"),
                           false);
    m_transport.runPosted();
    ASSERT_EQ(observed.size(), 1u);
    // The identity is the longer second argument of contactAsks, not the name "bob" that answers
    // are sent to.
    EXPECT_TRUE(observed[0].starts_with("bob!b@b.test | " + toUtf8(c.sCode) + "x | "))
        << observed[0];
    EXPECT_NE(observed[0].find(c.sOutcome), std::string::npos) << observed[0];
  }
}

TEST_F(ServingHostTest, ServingAFolderNeedsOneThatIsThere) {
  startWith({u"done"});
  auto pWindowFolder = std::make_shared<std::string>();
  // A path that is not there and one that is a regular file are refused alike, and the shared
  // string must stay untouched both times.
  for (const char* pNot : {"missing", "share/there.txt"}) {
    const auto sError = m_serving->serveAt(m_folder / pNot, pWindowFolder);
    ASSERT_TRUE(sError) << pNot;
    EXPECT_NE(sError->find("does not exist or is no folder"), std::string::npos) << *sError;
    EXPECT_EQ(*pWindowFolder, "") << "the window is never pointed at " << pNot;
  }
  // Success is the absence of an error text, and only then does the shared string receive the
  // folder.
  EXPECT_EQ(m_serving->serveAt(m_folder / "share", pWindowFolder), std::nullopt);
  EXPECT_EQ(*pWindowFolder, (m_folder / "share").string());
}

TEST_F(ServingHostTest, EndingTheSessionTellsOnlyTheContactWhoHoldsIt) {
  startWith({u"Session begun at 10:00:00"});
  bool bDone = false;
  // With no session open the callback must still run, or a caller waiting for it before quitting
  // would never go on.
  m_serving->endSession([&] { bDone = true; });
  m_transport.runPosted();
  EXPECT_TRUE(bDone);
  EXPECT_TRUE(m_transport.sent.empty());

  // The scripted "Session begun" answer to a begin request is what makes carol the holder of the
  // session.
  m_serving->contactAsks("carol", "carol", session::buildNotifyMessage(session::code::kBegin, u""),
                         false);
  m_transport.runPosted();
  // Drops carol's own answer, so that what remains afterwards can only come from ending the
  // session.
  m_transport.sent.clear();
  bDone = false;
  m_serving->endSession([&] { bDone = true; });
  m_transport.runPosted();
  EXPECT_TRUE(bDone);
  // The plug-in's line for a forced end goes to carol alone (the stand-in answers any typed
  // command with a request line).
  ASSERT_EQ(m_transport.sent.size(), 1u);
  EXPECT_TRUE(m_transport.sent[0].starts_with("note carol: ")) << m_transport.sent[0];

  // A session the local user ended leaves nobody to tell.
  m_serving->contactAsks("dave", "dave", session::buildNotifyMessage(session::code::kBegin, u""),
                         false);
  m_transport.runPosted();
  // The local user ends dave's session here, so the host must forget him as its holder; otherwise
  // the later endSession would send him a note.
  m_serving->typed("/xdorvo forceend");
  m_transport.runPosted();
  m_transport.sent.clear();
  m_serving->endSession([] {});
  m_transport.runPosted();
  // The streamed part is evaluated only when the check fails, so sent[0] is never read from an
  // empty list.
  EXPECT_TRUE(m_transport.sent.empty()) << m_transport.sent[0];
}

}  // namespace
}  // namespace velmora::hosts
