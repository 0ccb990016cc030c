// The by-name boundary as a host drives it: every operation by name, by-reference arguments
// written back only where the operation writes, and failures as failed calls.
#include "plugin/Automation.h"
#include "support/PluginTest.h"
#include "support/PublishedInfo.h"

namespace velmora::testing {
namespace {

using plugin::CallResult;
using plugin::Variant;

class AutomationTest : public ShareTest {
 protected:
  AutomationTest() : m_object(plugin::createObject(u"project1.VELMORA", userPointer())) {}

  // For tests that look at the arguments afterwards: invoke writes into the caller's own vector.
  CallResult call(TextView sName, std::vector<Variant>& args) {
    return m_object->invoke(sName, args);
  }
  // For argument lists written in place. Inside the function args is a named variable, so it can
  // bind to invoke's reference, but whatever is written back is lost with the temporary.
  CallResult call(TextView sName, std::vector<Variant>&& args = {}) {
    return m_object->invoke(sName, args);
  }

  // Null if the ProgID is not recognised; call() dereferences it unchecked, so the first test
  // checks it on its own.
  std::unique_ptr<plugin::AutomationObject> m_object;
};

TEST_F(AutomationTest, TheObjectIsMadeByItsProgId) {
  ASSERT_NE(m_object, nullptr);
  EXPECT_EQ(plugin::createObject(u"Project1.Other", userPointer()), nullptr);
}

TEST_F(AutomationTest, HousekeepingByNameWritesOnlyWhatItMust) {
  const plugin::ObjectRef oMessenger{this};
  // The names here vary in case, as does PARSETAG below, because operations are found whatever the
  // case of the name.
  EXPECT_EQ(call(u"initialize", {7, u"me@example.org", oMessenger}).result, Variant(true));
  EXPECT_EQ(call(u"Uninitialize").result, Variant());

  // The lambda hands on the helper's own vector, so the helper can see what each call wrote back.
  expectPublishedInfo(
      [&](TextView sName, std::vector<Variant>& args) { return call(sName, args); });

  // An operation with nothing to report returns an empty value and must leave all three arguments
  // as they were, the empty one included.
  std::vector<Variant> tag{1, u"n", Variant()};
  EXPECT_EQ(call(u"GetPublishTagInfo", tag).result, Variant());
  EXPECT_EQ(tag, (std::vector<Variant>{1, u"n", Variant()}));
  std::vector<Variant> parseTag{u"<b>", plugin::ObjectRef{}, u"as passed"};
  EXPECT_EQ(call(u"PARSETAG", parseTag).result, Variant(false));
  EXPECT_EQ(parseTag[2], Variant(u"as passed"));
}

TEST_F(AutomationTest, ASessionByName) {
  makeFile("Notes.txt");
  // The bar separates two paths, and the one after it is the root served, here the top of the
  // drive where Notes.txt was made.
  writeSettings("E:|E:\\");
  std::vector<Variant> typed{u"/xdorvo", u"on", plugin::ObjectRef{}, Variant()};
  EXPECT_EQ(call(u"ParseCommand", typed).result, Variant(true));
  EXPECT_EQ(typed[3], Variant());  // not written: the host's empty value stands

  // The arguments are the code, the message text, the contact, an object and the slot for the
  // answer, so index 4 is the one written.
  std::vector<Variant> begin{u"begin", u"!Begin session", u"Alice", plugin::ObjectRef{}, u""};
  EXPECT_EQ(call(u"ReceiveNotify", begin).result, Variant(true));
  EXPECT_EQ(begin[4], Variant(u"Session begun at 10:00:00"));
  EXPECT_EQ(begin[1], Variant(u"!Begin session"));

  std::vector<Variant> get{u"get--", u"!get notes.txt", u"Alice", plugin::ObjectRef{}, u""};
  call(u"ReceiveNotify", get);
  EXPECT_EQ(get[1], Variant(u"!get notes.txt"));  // passed by value: never changed
  EXPECT_EQ(get[4], Variant(u"Downloading file 'Notes.txt'\r\n#/dropfile E:\\Notes.txt"));

  // Called directly, the operation strips the command word from its argument. The name comes back
  // as it was asked for, while the answer to the notify above spells it as on disk, Notes.txt. The
  // 18 characters compared end just before the file name.
  std::vector<Variant> byRef{u"!get notes.txt"};
  EXPECT_EQ(call(u"GetFile", byRef).result.text().substr(0, 18), u"Downloading file '");
  EXPECT_EQ(byRef[0], Variant(u"notes.txt"));  // by reference: the name comes back
  // Going up from the root stays at the root, yet the argument is still cut down to what followed
  // the command word.
  std::vector<Variant> cd{u"!cd .."};
  EXPECT_EQ(call(u"ChangeDir", cd).result, Variant(u"Currently browsing: E:\\"));
  EXPECT_EQ(cd[0], Variant(u".."));
  std::vector<Variant> list{u"!dir"};
  // With no subdirectories the part before the line break is empty, so the answer starts with the
  // break.
  EXPECT_EQ(call(u"DirList", list).result, Variant(u"\r\nNotes.txt"));
  EXPECT_EQ(list[0], Variant(u"!dir"));
  // Asked for by name, the listing file is sent even for a single entry, which a plain listing
  // answers in the conversation.
  EXPECT_EQ(call(u"SendList").result,
            Variant(u"Too many files in the directory, sending list...\r\n#/dropfile " + ownDos() +
                    u"\\templist.txt"));
  EXPECT_EQ(readFile(own("TempList.txt")), "Notes.txt\r\n");

  EXPECT_TRUE(call(u"TurnOn").bSucceeded);
  EXPECT_TRUE(call(u"ShowHelp").bSucceeded);
  // One notice each from switching on by command, from TurnOn and from ShowHelp; the session's
  // answers add none.
  EXPECT_EQ(user().notices.size(), 3u);
  std::vector<Variant> tag{u"x", plugin::ObjectRef{}, u"kept"};
  EXPECT_EQ(call(u"ParseTag", tag).result, Variant(false));
}

TEST_F(AutomationTest, ArgumentsAreCoercedAsAutomationDoes) {
  // An integer where text is expected becomes its decimal text; a Boolean an integer.
  std::vector<Variant> typed{u"/xclient", 42, plugin::ObjectRef{}, u"kept"};
  // 42 arrives as the text "42", which is no client command, so the line is left alone rather than
  // failing for its type.
  EXPECT_EQ(call(u"ParseCommand", typed).result, Variant(false));
  std::vector<Variant> index{true, u"n", u"v", u"h"};  // True is -1: not published
  EXPECT_TRUE(call(u"GetPublishCommandInfo", index).bSucceeded);
  EXPECT_EQ(index[1], Variant(u"n"));
  // Text cannot be turned into an object, so the call fails with 13, type mismatch, instead of
  // ignoring the argument.
  std::vector<Variant> wrong{u"/xdorvo", u"on", u"not an object", u""};
  const CallResult result = call(u"ParseCommand", wrong);
  EXPECT_FALSE(result.bSucceeded);
  EXPECT_EQ(result.nErrorNumber, 13);
}

TEST_F(AutomationTest, FailuresAreFailedCallsWithNumberAndDescription) {
  const CallResult unknown = call(u"DeleteEverything");
  EXPECT_FALSE(unknown.bSucceeded);
  EXPECT_EQ(unknown.nErrorNumber, 438);
  EXPECT_EQ(unknown.sErrorDescription,
            u"Object doesn't support this property or method: DeleteEverything");

  // The name is known but its one argument is missing, which has a number of its own, apart from
  // the 438 of an unknown name.
  const CallResult count = call(u"GetFile", {});
  EXPECT_FALSE(count.bSucceeded);
  EXPECT_EQ(count.nErrorNumber, 450);

  // Without a bar the settings line has no second part to take the root from, so switching on
  // fails with 9.
  writeSettings("no bar");
  std::vector<Variant> typed{u"/xdorvo", u"on", plugin::ObjectRef{}, u"kept"};
  const CallResult failed = call(u"ParseCommand", typed);
  EXPECT_FALSE(failed.bSucceeded);
  EXPECT_EQ(failed.nErrorNumber, 9);
  EXPECT_EQ(failed.sErrorDescription, u"Subscript out of range");
  // A failed call must not write back, so the host's value survives.
  EXPECT_EQ(typed[3], Variant(u"kept"));
  // The object lives on after a failed call.
  EXPECT_TRUE(call(u"ShowHelp").bSucceeded);
}

}  // namespace
}  // namespace velmora::testing
