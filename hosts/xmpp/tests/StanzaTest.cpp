// Stanzas as velmora-xmpp builds them and what it reads of arriving ones, on libstrophe's own
// parser and serialiser.
#include <gtest/gtest.h>

#include "hosts/xmpp/Jid.h"
#include "hosts/xmpp/Stanzas.h"

namespace velmora::xmpp {
namespace {

// Checks both directions of the XMPP traffic: stanzas built by the helpers are serialised and read
// back, and literal XML is parsed and handed to the readers. The fixture owns the libstrophe
// context on which the stanzas are made. The context has to outlive them, which holds because a
// test's locals are destroyed before the fixture's destructor frees it. The readers turn XML into
// plain values and leave out what they cannot use, while the address tests at the end need no
// context.
class StanzaTest : public ::testing::Test {
 protected:
  // Two null arguments select libstrophe's default memory functions and no logging.
  StanzaTest() : m_pCtx(xmpp_ctx_new(nullptr, nullptr)) {}
  ~StanzaTest() override { xmpp_ctx_free(m_pCtx); }

  Stanza parse(const std::string& sXml) {
    Stanza stanza(xmpp_stanza_new_from_string(m_pCtx, sXml.c_str()));
    // EXPECT does not stop the test, so after malformed XML the caller still receives the empty
    // Stanza.
    EXPECT_TRUE(stanza) << sXml;
    return stanza;
  }

  xmpp_ctx_t* m_pCtx;
};

TEST_F(StanzaTest, ChatMessageCarriesBodyAndOfferAsOutOfBandData) {
  const Stanza plain = chatMessage(m_pCtx, "bob@b.test/phone", "Session begun at 10:00:00");
  const IncomingMessage read = readMessage(plain.get());
  EXPECT_EQ(read.sType, "chat");
  EXPECT_EQ(read.body, "Session begun at 10:00:00");
  EXPECT_FALSE(read.oobUrl);
  // The std::string makes EXPECT_EQ compare the text instead of two pointers.
  EXPECT_EQ(xmpp_stanza_get_to(plain.get()), std::string("bob@b.test/phone"));

  // Markup in a body travels escaped and comes back unchanged, line ends included.
  const std::string sBody = "<a> & \"b\"\n\tdir--!dir";
  const std::string sUrl = "https://up.a.test/f/x.bin?a=1&b=2";
  const Stanza offer = chatMessage(m_pCtx, "bob@b.test", sBody, sUrl);
  const std::string sText = stanzaText(offer.get());
  EXPECT_NE(sText.find("<x xmlns=\"jabber:x:oob\"><url>"), std::string::npos) << sText;
  // An unescaped "<a>" would be read as a child element and lost from the body.
  EXPECT_EQ(sText.find("<a>"), std::string::npos) << sText;
  // The temporary Stanza lives until the end of this full expression, so the pointer from get() is
  // valid while readMessage runs.
  const IncomingMessage again = readMessage(parse(sText).get());
  EXPECT_EQ(again.body, sBody);
  EXPECT_EQ(again.oobUrl, sUrl);
}

TEST_F(StanzaTest, CarbonsForwardsAndDelayedMessagesAreMarked) {
  struct Case {
    const char* pXml;
    bool bCarbon;
    bool bDelayed;
  };
  // The first case is the plain one without a mark. A carbon is known by its received or sent
  // element alone, even when that is empty, and a delay by either the current or the older
  // namespace.
  const Case cases[] = {
      {"<message from='a@a.test/x' type='chat'><body>hi</body></message>", false, false},
      {"<message from='me@a.test' type='chat'><received xmlns='urn:xmpp:carbons:2'><forwarded "
       "xmlns='urn:xmpp:forward:0'><message from='bob@b.test/y' type='chat'><body>\tdir--!dir"
       "</body></message></forwarded></received></message>",
       true, false},
      {"<message from='me@a.test'><sent xmlns='urn:xmpp:carbons:2'/></message>", true, false},
      {"<message from='bob@b.test/y' type='chat'><body>\tbegin!Begin session</body><delay "
       "xmlns='urn:xmpp:delay' stamp='2024-01-01T00:00:00Z'/></message>",
       false, true},
      {"<message from='bob@b.test/y' type='chat'><body>old</body><x xmlns='jabber:x:delay' "
       "stamp='20240101T00:00:00'/></message>",
       false, true},
  };
  for (const Case& c : cases) {
    const IncomingMessage read = readMessage(parse(c.pXml).get());
    EXPECT_EQ(read.bCarbon, c.bCarbon) << c.pXml;
    EXPECT_EQ(read.bDelayed, c.bDelayed) << c.pXml;
  }
  const IncomingMessage bare = readMessage(parse("<message from='a@a.test'/>").get());
  // A message without a type counts as "normal", the default in XMPP, and a missing body is an
  // absent value rather than an empty text.
  EXPECT_EQ(bare.sType, "normal");
  EXPECT_FALSE(bare.body);
}

TEST_F(StanzaTest, RosterItemsAndDiscoItems) {
  // Of the four children two remain: the item without a jid and the group are skipped. Eve's item
  // has no subscription attribute and reads as "none".
  const auto items = readRosterItems(parse("<iq type='result'><query xmlns='jabber:iq:roster'>"
                                           "<item jid='bob@b.test' subscription='both' name='Bob'/>"
                                           "<item jid='eve@e.test'/><item subscription='from'/>"
                                           "<group>x</group></query></iq>")
                                         .get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].sJid, "bob@b.test");
  EXPECT_EQ(items[0].sSubscription, "both");
  EXPECT_EQ(items[0].sName, "Bob");
  EXPECT_EQ(items[1].sSubscription, "none");
  // A result without a query gives an empty list, not a failure.
  EXPECT_TRUE(readRosterItems(parse("<iq type='result'/>").get()).empty());

  const auto disco = readDiscoItems(
      parse("<iq type='result' from='a.test'><query "
            "xmlns='http://jabber.org/protocol/disco#items'><item jid='upload.a.test'/>"
            "<item jid='conference.a.test' name='Rooms'/><item/></query></iq>")
          .get());
  // Only addresses are returned, in document order; the item without a jid is left out.
  EXPECT_EQ(disco, (std::vector<std::string>{"upload.a.test", "conference.a.test"}));

  const Stanza query = iqQuery(m_pCtx, "get", "q1", "a.test", "query", ns::kDiscoItems);
  // Parsing the serialised text checks what would go over the wire, including the namespace of the
  // child.
  const Stanza sent = parse(stanzaText(query.get()));
  EXPECT_EQ(xmpp_stanza_get_to(sent.get()), std::string("a.test"));
  EXPECT_EQ(xmpp_stanza_get_type(sent.get()), std::string("get"));
  EXPECT_EQ(xmpp_stanza_get_id(sent.get()), std::string("q1"));
  EXPECT_TRUE(xmpp_stanza_get_child_by_name_and_ns(sent.get(), "query", ns::kDiscoItems));
}

TEST_F(StanzaTest, UploadServiceIsFoundByItsFeatureWithItsSizeLimit) {
  // The feature makes this an upload service, and its address comes from the reply's from
  // attribute. The size limit is taken from the form whose FORM_TYPE names the upload namespace.
  const auto service = readUploadService(
      parse("<iq type='result' from='upload.a.test'><query "
            "xmlns='http://jabber.org/protocol/disco#info'><identity category='store' "
            "type='file'/><feature var='urn:xmpp:http:upload:0'/><x xmlns='jabber:x:data' "
            "type='result'><field var='FORM_TYPE' type='hidden'><value>urn:xmpp:http:upload:0"
            "</value></field><field var='max-file-size'><value>10485760</value></field></x>"
            "</query></iq>")
          .get());
  ASSERT_TRUE(service);
  EXPECT_EQ(service->sJid, "upload.a.test");
  EXPECT_EQ(service->maxFileSize, 10485760u);

  // A size in another form, or no feature, says nothing about uploads.
  const auto unlimited = readUploadService(
      parse("<iq type='result' from='u.a.test'><query "
            "xmlns='http://jabber.org/protocol/disco#info'><feature var='urn:xmpp:http:upload:0'/>"
            "<x xmlns='jabber:x:data' type='result'><field var='FORM_TYPE'><value>other</value>"
            "</field><field var='max-file-size'><value>5</value></field></x></query></iq>")
          .get());
  ASSERT_TRUE(unlimited);
  // The form's type is "other", so its 5 is not taken as a limit, yet the service is still found.
  // The absent value must not be read as a limit of zero.
  EXPECT_FALSE(unlimited->maxFileSize);
  // A reply that lists only another feature gives no service.
  EXPECT_FALSE(readUploadService(parse("<iq type='result' from='a.test'><query "
                                       "xmlns='http://jabber.org/protocol/disco#info'><feature "
                                       "var='urn:xmpp:ping'/></query></iq>")
                                     .get()));
}

TEST_F(StanzaTest, SlotRequestAndSlotWithOnlyTheHeadersASlotMaySet) {
  const Stanza request = slotRequest(m_pCtx, "s1", "upload.a.test", "Read Me.txt", 1234);
  const std::string sText = stanzaText(request.get());
  EXPECT_TRUE(xmpp_stanza_get_child_by_name_and_ns(parse(sText).get(), "request", ns::kUpload))
      << sText;
  // The file name goes into the attribute with its blank, not percent-encoded, and the size as a
  // plain decimal number.
  EXPECT_NE(sText.find("filename=\"Read Me.txt\""), std::string::npos) << sText;
  EXPECT_NE(sText.find("size=\"1234\""), std::string::npos) << sText;

  const auto slot = readUploadSlot(
      parse("<iq type='result' id='s1'><slot xmlns='urn:xmpp:http:upload:0'>"
            "<put url='https://u.a.test/put/1'><header name='Authorization'>Bearer x</header>"
            "<header name='Host'>evil</header><header name='cookie'>c=1</header></put>"
            "<get url='https://u.a.test/get/1'/></slot></iq>")
          .get());
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->sPutUrl, "https://u.a.test/put/1");
  EXPECT_EQ(slot->sGetUrl, "https://u.a.test/get/1");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Host is dropped while the other two keep their order. The lower-case "cookie" passes with its
  // spelling unchanged, so names are matched without regard to case.
  EXPECT_EQ(slot->headers, (Headers{{"Authorization", "Bearer x"}, {"cookie", "c=1"}}));

  // One bad part voids the whole slot: a put address that is not https, a missing get address, or
  // a get address with a space in it.
  for (const char* pXml :
       {"<iq type='result'><slot xmlns='urn:xmpp:http:upload:0'><put url='http://u/1'/><get "
        "url='https://u/1'/></slot></iq>",
        "<iq type='result'><slot xmlns='urn:xmpp:http:upload:0'><put url='https://u/1'/></slot>"
        "</iq>",
        "<iq type='result'><slot xmlns='urn:xmpp:http:upload:0'><put url='https://u/1'/><get "
        "url='https://u/a b'/></slot></iq>"}) {
    EXPECT_FALSE(readUploadSlot(parse(pXml).get())) << pXml;
  }
}

TEST_F(StanzaTest, ErrorsAndUnsupportedRequests) {
  // The text is built from the name of the condition element, with the human-readable text in
  // brackets when there is one. The reply further down has none, so only the condition is left.
  EXPECT_EQ(errorText(parse("<iq type='error'><error type='modify'><not-acceptable "
                            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text "
                            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>File too large</text>"
                            "</error></iq>")
                          .get()),
            "not-acceptable (File too large)");
  const Stanza asked = parse(
      "<iq type='get' id='v1' from='x@b.test/r' to='me@a.test/velmora'>"
      "<query xmlns='jabber:iq:version'/></iq>");
  const Stanza reply = unsupportedIqReply(asked.get());
  EXPECT_EQ(xmpp_stanza_get_type(reply.get()), std::string("error"));
  // The reply goes to the address the request came from.
  EXPECT_EQ(xmpp_stanza_get_to(reply.get()), std::string("x@b.test/r"));
  EXPECT_EQ(errorText(reply.get()), "service-unavailable");
}

TEST(JidTest, PartsAndBareForms) {
  struct Case {
    const char* pText;
    bool bValid;
    const char* pBare;
    const char* pResource;
  };
  const Case cases[] = {
      {"bob@b.test/phone", true, "bob@b.test", "phone"},
      {"bob@b.test", true, "bob@b.test", ""},
      {"b.test", true, "b.test", ""},
      {"bob@b.test/a/b@c", true, "bob@b.test", "a/b@c"},
      {"@b.test", false, "", ""},
      {"bob@", false, "", ""},
      {"bob@b.test/", false, "", ""},
      {"a@b@c", false, "", ""},
      {"bob smith@b.test", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto jid = parseJid(c.pText);
    ASSERT_EQ(jid.has_value(), c.bValid) << c.pText;
    // The assertion above has already matched the outcome to the table, so an empty result here is
    // an expected refusal with no parts to compare.
    if (!jid) continue;
    EXPECT_EQ(jid->bare(), c.pBare) << c.pText;
    EXPECT_EQ(jid->sResource, c.pResource) << c.pText;
    // Putting the parts together gives back the input exactly, with no slash added when there is
    // no resource.
    EXPECT_EQ(jid->full(), c.pText);
  }
}

}  // namespace
}  // namespace velmora::xmpp
