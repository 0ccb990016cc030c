// The conversation's host services, with plug-ins that the tests script and a real state
// folder, so that file transfers go to the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "hosts/chat/Conversation.h"

namespace velmora::hosts {
namespace {

using plugin::CallResult;
using plugin::Variant;

// Sets just the returned value and leaves the rest of CallResult at its defaults. As the answer to
// ParseCommand or ReceiveNotify, true says the plug-in took the call and false that it did not.
CallResult booleanResult(bool bValue) {
  CallResult result;
  result.result = Variant(bValue);
  return result;
}
CallResult handled() {
  return booleanResult(true);
}
// The description is the same for every number. RecordingTranscript drops it, so tests tell
// failures apart by number alone.
CallResult failed(std::int32_t nNumber) {
  return CallResult{false, Variant(), nNumber, u"Invalid procedure call or argument"};
}

// A plug-in whose answers the test gives by operation name; it records every call.
class FakePlugin final : public plugin::AutomationObject {
 public:
  using Answer = std::function<CallResult(std::vector<Variant>&)>;

  // The call is recorded before the answer runs, so texts that the answer writes into args do not
  // appear in it. Only text arguments are listed, each after a bar; numbers and objects leave no
  // trace, and an empty text leaves a bare bar. An operation without an answer returns false, that
  // is, not handled.
  CallResult invoke(TextView sName, std::vector<Variant>& args) override {
    std::string sCall = toUtf8(sName);
    for (const Variant& arg : args) {
      if (arg.kind() == Variant::Kind::Text) sCall += '|' + toUtf8(arg.text());
    }
    calls.push_back(sCall);
    const auto answer = answers.find(toUtf8(sName));
    if (answer != answers.end()) return answer->second(args);
    return booleanResult(false);
  }

  std::map<std::string, Answer> answers;
  std::vector<std::string> calls;
};

// Writes each event as one line, so a test compares the whole story at once.
class RecordingTranscript final : public Transcript {
 public:
  void note(std::string_view sText) override { add("note " + std::string(sText)); }
  void command(const Participant& who, TextView sLine) override {
    add(who.name() + "> " + toUtf8(sLine));
  }
  void chat(const Participant& from, TextView sText) override {
    add(from.name() + ": " + toUtf8(sText));
  }
  void request(const Participant& from, const std::vector<const Participant*>& to, TextView sCode,
               TextView sText) override {
    std::string sTo;
    // Names are joined with commas and no blanks, so a request to two participants reads "contact
    // -> you,third [get--] ...".
    for (const Participant* participant : to) sTo += (sTo.empty() ? "" : ",") + participant->name();
    add(from.name() + " -> " + sTo + " [" + toUtf8(sCode) + "] " + toUtf8(sText));
  }
  void unanswered(const Participant& who, TextView sCode) override {
    add(who.name() + " did not answer [" + toUtf8(sCode) + "]");
  }
  void callFailed(const Participant& who, std::string_view sOperation, std::int32_t nNumber,
                  TextView) override {
    add(who.name() + " " + std::string(sOperation) + " failed " + std::to_string(nNumber));
  }
  void fileProgress(const Participant&, const Participant&, std::uint64_t nDone,
                    std::uint64_t nTotal) override {
    // Progress only overwrites the last numbers and adds no line, so the compared lines do not
    // depend on how many chunks a file takes.
    nLastProgress = nDone;
    nProgressTotal = nTotal;
  }
  void fileArrived(const Participant& from, const Participant& to, TextView sDosPath,
                   const Delivery& delivery) override {
    add("file " + toUtf8(sDosPath) + " " + from.name() + " -> " + to.name() + " as " +
        delivery.sFileName + " " + std::to_string(delivery.nBytes));
  }
  void fileFailed(const Participant& from, const Participant& to, TextView sDosPath,
                  std::string_view sProblem) override {
    add("no file " + toUtf8(sDosPath) + " " + from.name() + " -> " + to.name() + ": " +
        std::string(sProblem));
  }

  // Tests call this too, to mark where something else would have been shown.
  void add(std::string sLine) { lines.push_back(std::move(sLine)); }
  std::vector<std::string> lines;
  std::uint64_t nLastProgress = 0;
  std::uint64_t nProgressTotal = 0;
};

class ConversationTest : public ::testing::Test {
 protected:
  // The folder name contains the test's name, so tests running side by side do not share a folder.
  // current_test_info is already set when a fixture is constructed. The transfer gets a chunk size
  // of 1000 bytes.
  ConversationTest()
      : m_state(std::filesystem::temp_directory_path() /
                ("velmora-conversation-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        m_transfer(1000),
        conversation(transcript, m_transfer) {
    // A run that was cut short may have left its folder behind, and old received files would
    // change the names given to new ones.
    std::filesystem::remove_all(m_state);
    for (const char* sName : {"you", "contact", "third"}) {
      auto plugin = std::make_unique<FakePlugin>();
      // The raw pointer is kept before ownership moves through HostedPlugin and Participant into
      // the conversation. It is valid as long as the conversation lives.
      plugins.push_back(plugin.get());
      // Counts on the push_back above: with one plug-in stored the letter is E, with two F, with
      // three G.
      const char cDrive = static_cast<char>('E' + plugins.size() - 1);
      ParticipantPlace place = placeUnder(m_state, "<state>", sName, cDrive);
      // Reads place.options, so it must come before the next statement moves place away.
      auto hosted = std::make_unique<HostedPlugin>(std::move(plugin), place.options);
      conversation.add(std::make_unique<Participant>(std::move(place), std::move(hosted)));
    }
  }
  ~ConversationTest() override { std::filesystem::remove_all(m_state); }

  FakePlugin& you() { return *plugins[0]; }
  FakePlugin& contact() { return *plugins[1]; }
  FakePlugin& third() { return *plugins[2]; }

  /// A file of a participant's folder (E: for you, F: for contact, G: for third).
  std::filesystem::path file(const std::string& sRelative) const { return m_state / sRelative; }
  void makeFile(const std::string& sRelative, const std::string& sContent) const {
    std::filesystem::create_directories(file(sRelative).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the conversation looks for it. Binary mode keeps the bytes unchanged.
    std::ofstream(file(sRelative), std::ios::binary) << sContent;
  }
  std::string readFile(const std::string& sRelative) const {
    // A file that does not exist reads as an empty string, so a comparison with real content also
    // proves that it arrived.
    std::ifstream input(file(sRelative), std::ios::binary);
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
  }

  LineOutcome type(std::size_t nSpeaker, TextView sLine) {
    return conversation.type(nSpeaker, Text(sLine));
  }

  // The plug-in answers ParseCommand with a text to send (handled), or says it is not its own.
  static FakePlugin::Answer commandAnswer(Text sResult) {
    // The text is captured by value because the answer is called long after this function has
    // returned.
    return [sResult](std::vector<Variant>& args) {
      // The fourth argument is the output of ParseCommand: what is left here is sent to the
      // conversation.
      args[3] = sResult;
      return handled();
    };
  }
  static FakePlugin::Answer notifyAnswer(Text sTextToSend) {
    return [sTextToSend](std::vector<Variant>& args) {
      // ReceiveNotify has its output one place later, in the fifth argument, after the code, the
      // text and the sender.
      args[4] = sTextToSend;
      return handled();
    };
  }

  // The order matters: conversation is built from transcript and m_transfer, so both come before
  // it and are destroyed after it.
  std::filesystem::path m_state;
  LocalCopyTransfer m_transfer;
  RecordingTranscript transcript;
  Conversation conversation;
  std::vector<FakePlugin*> plugins;
};

using Lines = std::vector<std::string>;

TEST_F(ConversationTest, TypedCommandsGoToTheTypistsPluginAndWhatItReturnsIsSent) {
  you().answers["ParseCommand"] = commandAnswer(u"Session ended by server at 10:00:00");
  EXPECT_FALSE(type(0, u"/xdorvo  forceend").failed());
  // The line is split at the first blank only, so the second blank stays in front of "forceend".
  // The closing bar is the empty output argument.
  EXPECT_EQ(you().calls.back(), "ParseCommand|/xdorvo| forceend|");
  EXPECT_TRUE(contact().calls.empty());
  EXPECT_EQ(transcript.lines,
            (Lines{"you> /xdorvo  forceend", "you: Session ended by server at 10:00:00"}));
}

TEST_F(ConversationTest, ACommandThePluginTakesWithoutTextSendsNothing) {
  // The output argument is left alone, so the command counts as taken but there is no text to
  // send.
  you().answers["ParseCommand"] = [](std::vector<Variant>&) { return handled(); };
  type(0, u"/xdorvo status");
  EXPECT_EQ(transcript.lines, (Lines{"you> /xdorvo status"}));
}

TEST_F(ConversationTest, LinesThePluginDoesNotTakeAreChat) {
  type(1, u"/me waves");
  type(1, u"hello /xdorvo on");
  // Only a line that starts with a slash is offered to the plug-in, which makes one call for two
  // lines. Once it declines, the whole line goes out as chat, slash included.
  EXPECT_EQ(contact().calls, (Lines{"ParseCommand|/me|waves|"}));
  EXPECT_EQ(transcript.lines, (Lines{"contact: /me waves", "contact: hello /xdorvo on"}));
}

TEST_F(ConversationTest, SomethingShownDuringACommandComesAfterTheCommand) {
  you().answers["ParseCommand"] = [this](std::vector<Variant>&) {
    // Whether a line is a command or chat is known only once the plug-in has answered, yet a
    // notice can appear before that. This call makes the conversation write the command line
    // first, and it is not written again afterwards.
    conversation.userInterfaceOpens();
    transcript.add("notice");
    return handled();
  };
  type(0, u"/xdorvo on");
  EXPECT_EQ(transcript.lines, (Lines{"you> /xdorvo on", "notice"}));
}

TEST_F(ConversationTest, AFailedCommandIsReportedAndNothingIsSent) {
  you().answers["ParseCommand"] = [](std::vector<Variant>& args) {
    // Text was already written to the output when the call fails; it must be dropped, not sent.
    args[3] = Text(u"half-written");
    return failed(62);
  };
  const LineOutcome outcome = type(0, u"/xdorvo setdir");
  EXPECT_EQ(outcome.failedCalls, (std::vector<std::int32_t>{62}));
  EXPECT_EQ(transcript.lines, (Lines{"you> /xdorvo setdir", "you ParseCommand failed 62"}));
  // The conversation goes on.
  type(0, u"still here");
  EXPECT_EQ(transcript.lines.back(), "you: still here");
}

TEST_F(ConversationTest, NotifyMessagesReachEveryOtherPluginAndAreNeverShownRaw) {
  contact().answers["ParseCommand"] = commandAnswer(u"\tget--!get My Notes.txt");
  you().answers["ReceiveNotify"] = notifyAnswer(u"Error, file does not exist");
  type(1, u"/xclient get My Notes.txt");
  // The message splits into the five characters after the tab and the rest, which keeps its "!".
  // The name of the sender follows, then the empty output.
  EXPECT_EQ(you().calls.back(), "ReceiveNotify|get--|!get My Notes.txt|contact|");
  EXPECT_EQ(third().calls.back(), "ReceiveNotify|get--|!get My Notes.txt|contact|");
  EXPECT_EQ(contact().calls.size(), 1u);  // its own ParseCommand only
  EXPECT_EQ(
      transcript.lines,
      (Lines{"contact> /xclient get My Notes.txt", "contact -> you,third [get--] !get My Notes.txt",
             "you: Error, file does not exist", "third did not answer [get--]"}));
}

TEST_F(ConversationTest, AFailedReceiveNotifyDoesNotKeepTheMessageFromTheOthers) {
  // The failing plug-in comes first in the order, so the test would notice if the failure ended
  // the round before "third" was asked. A failure is reported as such and not also as a missing
  // answer.
  you().answers["ReceiveNotify"] = [](std::vector<Variant>&) { return failed(5); };
  third().answers["ReceiveNotify"] = notifyAnswer(u"Server is enabled");
  const LineOutcome outcome = type(1, u"\tstatu!Status");
  EXPECT_EQ(outcome.failedCalls, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(transcript.lines, (Lines{"contact -> you,third [statu] !Status",
                                     "you ReceiveNotify failed 5", "third: Server is enabled"}));
}

TEST_F(ConversationTest, ADropFileLineSendsTheSendersFileToEveryOtherParticipant) {
  // 3000 bytes in chunks of 1000, with a blank in the name and every byte value in it.
  std::string sContent;
  // 7 and 256 share no factor, so any 256 consecutive values of i give every byte once. NUL and
  // line breaks are among them and would expose a copy made in text mode.
  for (int i = 0; i < 3000; ++i) sContent.push_back(static_cast<char>(i * 7));
  makeFile("you/share/Docs/My Notes.txt", sContent);
  you().answers["ReceiveNotify"] =
      notifyAnswer(u"Downloading file 'My Notes.txt'\r\n#/dropfile E:\\SHARE\\docs\\My Notes.txt");
  const LineOutcome outcome = type(1, u"\tget--!get my notes.txt");
  EXPECT_FALSE(outcome.failed());
  EXPECT_EQ(readFile("contact/received/My Notes.txt"), sContent);
  EXPECT_EQ(readFile("third/received/My Notes.txt"), sContent);
  // 3000 bytes make exactly three chunks, and the last report must state the full size.
  EXPECT_EQ(transcript.nLastProgress, 3000u);
  EXPECT_EQ(transcript.nProgressTotal, 3000u);
  // Entry 0 is the request itself. The drop-file line is carried out, not shown as chat, so the
  // two transfers follow the text directly.
  EXPECT_EQ(transcript.lines[1], "you: Downloading file 'My Notes.txt'");
  EXPECT_EQ(transcript.lines[2],
            "file E:\\SHARE\\docs\\My Notes.txt you -> contact as My Notes.txt 3000");
  EXPECT_EQ(transcript.lines[3],
            "file E:\\SHARE\\docs\\My Notes.txt you -> third as My Notes.txt 3000");

  // What arrived before is kept; the next one of the same name gets a number.
  type(1, u"\tget--!get my notes.txt");
  // The number goes before the extension, and no file with the ending .part remains once the
  // transfer is complete.
  EXPECT_EQ(readFile("contact/received/My Notes (2).txt"), sContent);
  EXPECT_EQ(readFile("contact/received/My Notes.txt"), sContent);
  EXPECT_FALSE(std::filesystem::exists(file("contact/received/My Notes (2).txt.part")));
}

TEST_F(ConversationTest, AFileThatCannotBeSentIsSaidSoAndFailsTheLine) {
  std::filesystem::create_directories(file("you/share/folder"));
  struct Case {
    TextView sLine;
    std::string sProblem;
  };
  // The paths belong to "you", the typist. A drive without a mapping and an empty path are
  // reported as missing files, with the cause added after the colon.
  const Case kCases[] = {
      {u"#/dropfile E:\\share\\gone.txt", "no such file"},
      {u"#/dropfile E:\\share\\folder", "it is a folder, not a file"},
      {u"#/dropfile Q:\\unmapped.txt", "no such file: Device unavailable: Q:\\unmapped.txt"},
      {u"#/dropfile ", "no such file: Path not found"},
  };
  for (const Case& c : kCases) {
    transcript.lines.clear();
    const LineOutcome outcome = type(0, c.sLine);
    // One failure is counted for each recipient, and there are two besides the typist.
    EXPECT_EQ(outcome.nFailedTransfers, 2) << toUtf8(c.sLine);
    ASSERT_EQ(transcript.lines.size(), 2u) << toUtf8(c.sLine);
    // Cuts after the first colon that is followed by a blank. The colon in "E:\share" is followed
    // by a backslash and does not match, so what remains is the problem text.
    EXPECT_EQ(transcript.lines[0].substr(transcript.lines[0].find(": ") + 2), c.sProblem)
        << toUtf8(c.sLine);
  }
  // is_empty throws for a path that does not exist, so this also relies on the received folder
  // being there from the start.
  EXPECT_TRUE(std::filesystem::is_empty(file("contact/received")));
}

TEST_F(ConversationTest, PluginsThatAnswerEachOtherForeverAreStopped) {
  you().answers["ReceiveNotify"] = notifyAnswer(u"\tping-!ping");
  contact().answers["ReceiveNotify"] = notifyAnswer(u"\tpong-!pong");
  // Each answer is itself a notify message that makes the other plug-in answer again, so without a
  // limit this call would not return.
  const LineOutcome outcome = type(2, u"\tping-!ping");
  EXPECT_TRUE(outcome.failed());
  // The exact limit is left open. What counts is that the exchange ends, that the line is reported
  // as failed, and that a note says so.
  EXPECT_LT(you().calls.size(), 40u);
  EXPECT_GE(std::count_if(transcript.lines.begin(), transcript.lines.end(),
                          [](const std::string& sLine) { return sLine.rfind("note ", 0) == 0; }),
            1);
}

TEST_F(ConversationTest, StartCallsTheHostOperationsInOrderAndFinishUninitializes) {
  you().answers["GetPublishInfo"] = [](std::vector<Variant>& args) {
    args[0] = Text(u"Dorvo for MSN");
    // Announces two commands, which is why GetPublishCommandInfo is called twice below.
    args[1] = std::int32_t{2};
    return handled();
  };
  you().answers["GetPublishCommandInfo"] = [](std::vector<Variant>& args) {
    args[1] = Text(u"Help");
    args[2] = Text(u"xdorvo Help");
    // No boolean is returned here, and the texts written to the arguments are used all the same.
    return CallResult{};
  };
  conversation.start();
  conversation.finish();
  // The count and the command index are not texts and so are missing from the record. Both command
  // calls get the same answer, which is why the note lists xdorvo Help twice, with the slash put
  // in front.
  EXPECT_EQ(you().calls,
            (Lines{"Initialize|you@velmora.invalid", "GetPublishInfo|", "GetPublishCommandInfo|||",
                   "GetPublishCommandInfo|||", "Uninitialize"}));
  EXPECT_EQ(transcript.lines.front(),
            "note you runs Dorvo for MSN: /xdorvo Help (Help), /xdorvo Help (Help)");
}

}  // namespace
}  // namespace velmora::hosts
