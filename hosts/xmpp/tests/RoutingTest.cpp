// Which arriving messages become requests for the plug-in, who is refused, and how an answer
// becomes a message body.
#include <gtest/gtest.h>

#include "hosts/xmpp/MessageBody.h"
#include "hosts/xmpp/Roster.h"
#include "hosts/xmpp/Routing.h"

namespace velmora::xmpp {
namespace {

// Checks the way from an arriving message to a decision, and from answer lines back to a body.
// routeMessage weighs the message, the roster and the policy, and returns a route, the sender's
// bare address and, for some, a reason. The roster decides who may ask by subscription, and
// replace and update change that while the host runs. The two helpers build a roster with one
// contact per subscription state and an ordinary chat message, which tests then alter one field at
// a time.
Roster sampleRoster() {
  Roster roster;
  roster.replace({{"both@b.test", "both", ""},
                  {"from@b.test", "from", ""},
                  {"to@b.test", "to", ""},
                  {"none@b.test", "none", ""}});
  return roster;
}

IncomingMessage chat(const std::string& sFrom, const std::string& sBody) {
  IncomingMessage message;
  message.sFrom = sFrom;
  message.sType = "chat";
  message.body = sBody;
  return message;
}

TEST(RoutingTest, RequestsAreServedOnlyForApprovedContacts) {
  const Roster roster = sampleRoster();
  const RoutingPolicy policy{"me@a.test", false};
  struct Case {
    const char* pFrom;
    const char* pBody;
    Route route;
  };
  // "both" and "from" mean that the contact may see the user's presence, which counts as approval;
  // "to" is the opposite direction. Only a body that looks like a request is refused, so a
  // stranger's "hello there" is still chat. A "!" followed by a space is no command either.
  const Case cases[] = {
      {"both@b.test/phone", "\tdir--!dir", Route::Request},
      {"from@b.test/x", "\tbegin!Begin session", Route::Request},
      {"from@b.test/x", "!dir", Route::PlainCommand},
      {"from@b.test/x", "!get Read Me.txt", Route::PlainCommand},
      {"to@b.test/x", "\tdir--!dir", Route::Refuse},  // the user follows them; not approved
      {"none@b.test/x", "!begin", Route::Refuse},
      {"stranger@c.test/x", "\tbegin!Begin session", Route::Refuse},
      {"stranger@c.test/x", "hello there", Route::Chat},
      {"both@b.test/phone", "! not a command", Route::Chat},
      {"both@b.test/phone", "\tdir", Route::Chat},  // too short to hold a code
      {"me@a.test/laptop", "\tdir--!dir", Route::Show},
      {"me@a.test/laptop", "note to self", Route::Chat},
  };
  for (const Case& c : cases) {
    const RoutedMessage routed = routeMessage(chat(c.pFrom, c.pBody), roster, policy);
    EXPECT_EQ(routed.route, c.route) << c.pFrom << " " << c.pBody;
    EXPECT_EQ(routed.sSender.find('/'), std::string::npos) << "the identity is the bare address";
  }
  // The same stranger as above, now served because the policy's flag lets anyone ask.
  const RoutingPolicy anyone{"me@a.test", true};
  EXPECT_EQ(routeMessage(chat("stranger@c.test/x", "!dir"), roster, anyone).route,
            Route::PlainCommand);
  EXPECT_EQ(routeMessage(chat("stranger@c.test/x", "!dir"), roster, anyone).sSender,
            "stranger@c.test");
}

TEST(RoutingTest, CarbonsOfflineMessagesAndOtherTypesAreNeverRequests) {
  const Roster roster = sampleRoster();
  // Anyone may ask under this policy, so the roster cannot be the cause of the results below.
  const RoutingPolicy policy{"me@a.test", true};
  IncomingMessage carbon = chat("me@a.test", "\tdir--!dir");
  carbon.bCarbon = true;
  // The carbon flag settles it: the same body from the user's own address is shown when it is no
  // carbon.
  EXPECT_EQ(routeMessage(carbon, roster, policy).route, Route::Ignore);

  IncomingMessage stored = chat("both@b.test/x", "\tbegin!Begin session");
  stored.bDelayed = true;
  const RoutedMessage routed = routeMessage(stored, roster, policy);
  EXPECT_EQ(routed.route, Route::Show);
  // A request that is held back comes with a reason.
  EXPECT_FALSE(routed.sWhy.empty());
  // Delay only holds back requests; stored plain text is still delivered as chat.
  stored.body = "while you were away";
  EXPECT_EQ(routeMessage(stored, roster, policy).route, Route::Chat);

  IncomingMessage normal = chat("both@b.test/x", "\tdir--!dir");
  normal.sType = "normal";
  EXPECT_EQ(routeMessage(normal, roster, policy).route, Route::Show);
  normal.sType = "groupchat";
  EXPECT_EQ(routeMessage(normal, roster, policy).route, Route::Ignore);
  normal.sType = "headline";
  EXPECT_EQ(routeMessage(normal, roster, policy).route, Route::Ignore);

  IncomingMessage typing = chat("both@b.test/x", "");
  typing.body.reset();  // a chat state notification
  EXPECT_EQ(routeMessage(typing, roster, policy).route, Route::Ignore);
}

TEST(RoutingTest, RosterPushesChangeWhoMayAsk) {
  Roster roster = sampleRoster();
  EXPECT_TRUE(roster.mayAsk("both@b.test"));
  roster.update({{"both@b.test", "remove", ""}, {"to@b.test/res", "both", ""}});
  EXPECT_FALSE(roster.mayAsk("both@b.test"));
  EXPECT_TRUE(roster.mayAsk("to@b.test"));
  // The lookup does not cut off a resource, so callers have to pass the bare address.
  EXPECT_FALSE(roster.mayAsk("to@b.test/res"));
  // replace drops every contact that the new list does not hold, here all of them.
  roster.replace({});
  EXPECT_FALSE(roster.mayAsk("from@b.test"));
}

TEST(RoutingTest, AnswerLinesBecomeOneBody) {
  EXPECT_EQ(answerBody({"Session begun at 10:00:00"}), "Session begun at 10:00:00");
  EXPECT_EQ(answerBody({"Session ended at 10:05:00", "Session lasted for 5 minutes"}),
            "Session ended at 10:05:00\nSession lasted for 5 minutes");
  // Empty lines inside the answer and blanks at the end of a line are kept; only empty lines at
  // the end go.
  EXPECT_EQ(answerBody({"[Big] [Docs] ", "", "a.txt,b.txt"}), "[Big] [Docs] \n\na.txt,b.txt");
  // The line a "#/dropfile " line stood on leaves no empty end behind.
  EXPECT_EQ(answerBody({"Downloading file 'a.txt'", ""}), "Downloading file 'a.txt'");
  // With no text left there is no body at all, rather than an empty one.
  EXPECT_FALSE(answerBody({}));
  EXPECT_FALSE(answerBody({"", ""}));
}

TEST(RoutingTest, OfferedUrls) {
  IncomingMessage message = chat("both@b.test/x", "https://u.a.test/f/a.bin");
  EXPECT_EQ(offeredUrl(message), "https://u.a.test/f/a.bin");
  message.oobUrl = "https://u.a.test/f/b.bin";
  // The out-of-band address wins over the one in the body.
  EXPECT_EQ(offeredUrl(message), "https://u.a.test/f/b.bin");
  // A body counts as an offer only when all of it is one https address without spaces.
  for (const char* pBody : {"see https://u.a.test/f/a.bin", "https://u.a.test/a b",
                            "http://u.a.test/f/a.bin", "Session begun at 10:00:00"}) {
    EXPECT_FALSE(offeredUrl(chat("both@b.test/x", pBody))) << pBody;
  }
}

}  // namespace
}  // namespace velmora::xmpp
