// The stanzas of a file sent by Jingle as velmora-xmpp builds them, read back through
// libstrophe's own parser: what the receiver learns of the file and the transport is what the
// sender put in, and malformed parts are left out rather than guessed at.
#include <gtest/gtest.h>

#include "hosts/xmpp/jingle/JingleStanzas.h"

namespace velmora::xmpp::jingle {
namespace {

// Gives each test a libstrophe context of its own. Stanzas made from it are locals or temporaries
// of the test body, so they are gone before the destructor frees the context.
class JingleStanzaTest : public ::testing::Test {
 protected:
  JingleStanzaTest() : m_pCtx(xmpp_ctx_new(nullptr, nullptr)) {}
  ~JingleStanzaTest() override { xmpp_ctx_free(m_pCtx); }

  // The stanza as it travels, parsed again on the other side.
  Stanza travelled(const Stanza& stanza) { return parse(stanzaText(stanza.get())); }
  // A failed parse comes back as an empty stanza and the test carries on: the function returns a
  // value, so gtest's ASSERT macros, which return void, cannot be used here.
  Stanza parse(const std::string& sXml) {
    Stanza stanza(xmpp_stanza_new_from_string(m_pCtx, sXml.c_str()));
    EXPECT_TRUE(stanza) << sXml;
    return stanza;
  }

  xmpp_ctx_t* m_pCtx;
};

const SessionIds kIds{"sess1", "serve@a.test/velmora", "file"};

TEST_F(JingleStanzaTest, AnOfferCarriesTheFileAndItsCandidates) {
  // The name holds angle brackets, an ampersand and quotes, so it survives only if it is escaped
  // when written and unescaped when parsed.
  const FileOffer file{"<Song> & \"mix\".ogg", 6291456, "2026-12-26T03:00:00Z",
                       "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="};
  // The two candidates differ in every field, so a value read from the wrong one shows. The
  // second's priority, 655360, is 10 times 65536 and would come out as 0 if it were narrowed to 16
  // bits.
  const std::vector<Candidate> candidates{
      {"c1", "192.0.2.7", 40001, "serve@a.test/velmora", 8323071, false},
      {"c2", "127.0.0.1", 5000, "proxy.a.test", 655360, true}};
  const Stanza offer = sessionInitiate(m_pCtx, "id1", "req@b.test/velmora", kIds, file,
                                       socks5Transport(m_pCtx, "stream1", "d3adb33f", candidates));
  const auto read = readJingle(travelled(offer).get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sAction, "session-initiate");
  EXPECT_EQ(read->sSid, "sess1");
  EXPECT_EQ(read->sInitiator, "serve@a.test/velmora");
  EXPECT_EQ(read->sContentName, "file");
  ASSERT_TRUE(read->file);
  EXPECT_EQ(read->file->sName, file.sName);
  EXPECT_EQ(read->file->nSize, file.nSize);
  EXPECT_EQ(read->file->sDate, file.sDate);
  EXPECT_EQ(read->file->sSha256, file.sSha256);
  EXPECT_EQ(read->transport.kind, TransportKind::Socks5);
  EXPECT_EQ(read->transport.sSid, "stream1");
  ASSERT_EQ(read->transport.candidates.size(), 2u);
  const Candidate& proxy = read->transport.candidates[1];
  EXPECT_EQ(proxy.sCid, "c2");
  EXPECT_EQ(proxy.sHost, "127.0.0.1");
  EXPECT_EQ(proxy.nPort, 5000);
  EXPECT_EQ(proxy.sJid, "proxy.a.test");
  EXPECT_EQ(proxy.nPriority, 655360u);
  EXPECT_TRUE(proxy.bProxy);
  EXPECT_FALSE(read->transport.candidates[0].bProxy);
}

TEST_F(JingleStanzaTest, TransportsAndReportsAreReadAsSent) {
  const auto inBand =
      readJingle(travelled(jingleAction(m_pCtx, "i", "x@b.test/r", "transport-replace", kIds,
                                        inBandTransport(m_pCtx, "ib1", 4096)))
                     .get());
  ASSERT_TRUE(inBand);
  EXPECT_EQ(inBand->transport.kind, TransportKind::InBand);
  EXPECT_EQ(inBand->transport.nBlockSize, 4096u);
  EXPECT_EQ(inBand->transport.sSid, "ib1");

  struct Case {
    const char* pReport;
    const char* pCid;
  };
  // One report goes through the transport at a time, and it must set its own member and leave the
  // other three at rest. The two error reports name no candidate, hence the empty id.
  for (const Case& c : {Case{"candidate-used", "c9"}, Case{"candidate-error", ""},
                        Case{"activated", "c2"}, Case{"proxy-error", ""}}) {
    const auto read =
        readJingle(travelled(jingleAction(m_pCtx, "i", "x@b.test/r", "transport-info", kIds,
                                          socks5Report(m_pCtx, "s", c.pReport, c.pCid)))
                       .get());
    ASSERT_TRUE(read) << c.pReport;
    const Transport& t = read->transport;
    // The expected value depends on the report: for activated with c2, candidateUsed must be
    // nullopt, activated must hold c2 and both error flags must be false. Wrapping pReport in a
    // string compares the text and not the pointers.
    EXPECT_EQ(t.candidateUsed, std::string(c.pReport) == "candidate-used"
                                   ? std::optional<std::string>(c.pCid)
                                   : std::nullopt)
        << c.pReport;
    EXPECT_EQ(t.activated, std::string(c.pReport) == "activated"
                               ? std::optional<std::string>(c.pCid)
                               : std::nullopt)
        << c.pReport;
    EXPECT_EQ(t.bCandidateError, std::string(c.pReport) == "candidate-error") << c.pReport;
    EXPECT_EQ(t.bProxyError, std::string(c.pReport) == "proxy-error") << c.pReport;
  }

  const auto ended = readJingle(
      travelled(sessionTerminate(m_pCtx, "i", "x@b.test/r", kIds, "decline", "no thanks")).get());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->sAction, "session-terminate");
  EXPECT_EQ(ended->sReason, "decline");
}

TEST_F(JingleStanzaTest, OffersWithoutASizeOrOfAnotherTransportAreMarked) {
  // A size of -1 costs the offer its file but not the whole action: the reader still returns it,
  // and refuseOffer can then answer the missing file with unsupported-applications.
  const auto noSize = readJingle(
      parse("<iq type='set' from='x@b.test/r'><jingle xmlns='urn:xmpp:jingle:1' "
            "action='session-initiate' sid='s'><content creator='initiator' name='f'><description "
            "xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file><name>a</name><size>-1</size>"
            "</file></description><transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='t' "
            "block-size='4096'/></content></jingle></iq>")
          .get());
  ASSERT_TRUE(noSize);
  EXPECT_FALSE(noSize->file);
  const auto other = readJingle(
      parse("<iq type='set'><jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s'>"
            "<content creator='initiator' name='f'><transport "
            "xmlns='urn:xmpp:jingle:transports:webrtc-datachannel:1' sid='t'/></content>"
            "</jingle></iq>")
          .get());
  // An action with a transport the reader does not know is still read, with the kind Unknown and
  // not as a failed read, so the peer can be told why it is refused.
  ASSERT_TRUE(other);
  EXPECT_EQ(other->transport.kind, TransportKind::Unknown);
  // A candidate without a usable port or host is left out, not connected to.
  const auto bad = readJingle(
      parse("<iq type='set'><jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='s'>"
            "<content creator='initiator' name='f'><transport "
            "xmlns='urn:xmpp:jingle:transports:s5b:1' sid='t'><candidate cid='a' host='h' "
            "port='0'/><candidate cid='b' host='' port='5'/><candidate cid='c' host='h' "
            "port='70000'/><candidate cid='d' host='h' port='7'/></transport></content>"
            "</jingle></iq>")
          .get());
  ASSERT_TRUE(bad);
  // Bad candidates are dropped one by one and the rest of the list stays: a has port 0, b an empty
  // host, and c port 70000, which cut to 16 bits would pass for 4464.
  ASSERT_EQ(bad->transport.candidates.size(), 1u);
  EXPECT_EQ(bad->transport.candidates[0].sCid, "d");
}

TEST_F(JingleStanzaTest, InBandPacketsAreReadOrRefusedWhole) {
  const auto open = readIbb(travelled(ibbOpen(m_pCtx, "i", "x@b.test/r", "ib1", 4096)).get());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->kind, IbbPacket::Kind::Open);
  EXPECT_EQ(open->nBlockSize, 4096u);
  // 65535 is the highest sequence number 16 bits can hold and must be read; 65536 in the list
  // below must not wrap to 0. The payload stays Base64 text, since readIbb does not decode it.
  const auto data =
      readIbb(travelled(ibbData(m_pCtx, "i", "x@b.test/r", "ib1", 65535, "QUJD")).get());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->kind, IbbPacket::Kind::Data);
  EXPECT_EQ(data->nSeq, 65535);
  EXPECT_EQ(data->sBase64, "QUJD");
  const auto close = readIbb(travelled(ibbClose(m_pCtx, "i", "x@b.test/r", "ib1")).get());
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, IbbPacket::Kind::Close);

  // One defect each: no stream id, a block size of zero, a sequence number past 65535, no sequence
  // number, and an element that is none of the three kinds. The parentheses mark two literals
  // joined into one entry.
  const char* const malformed[] = {
      "<iq type='set'><open xmlns='http://jabber.org/protocol/ibb' block-size='4096'/></iq>",
      "<iq type='set'><open xmlns='http://jabber.org/protocol/ibb' sid='s' block-size='0'/></iq>",
      ("<iq type='set'><data xmlns='http://jabber.org/protocol/ibb' sid='s' "
       "seq='65536'>QQ==</data></iq>"),
      "<iq type='set'><data xmlns='http://jabber.org/protocol/ibb' sid='s'>QQ==</data></iq>",
      "<iq type='set'><shout xmlns='http://jabber.org/protocol/ibb' sid='s'/></iq>",
  };
  // parse expects well-formed XML, so the refusal has to come from readIbb and not from the XML
  // parser.
  for (const char* pXml : malformed) EXPECT_FALSE(readIbb(parse(pXml).get())) << pXml;
}

TEST_F(JingleStanzaTest, DiscoveryTellsWhoTakesFilesAndWhereTheProxyIs) {
  struct Case {
    const char* pFeatures;
    bool bTakes;
  };
  // The cases that are taken pair version 5 of file transfer with one of the two transports, and
  // either is enough. The third has no transport, the fourth has version 3 of file transfer, and
  // the last lists nothing.
  const Case cases[] = {
      {"<feature var='urn:xmpp:jingle:1'/><feature var='urn:xmpp:jingle:apps:file-transfer:5'/>"
       "<feature var='urn:xmpp:jingle:transports:s5b:1'/>",
       true},
      {"<feature var='urn:xmpp:jingle:1'/><feature var='urn:xmpp:jingle:apps:file-transfer:5'/>"
       "<feature var='urn:xmpp:jingle:transports:ibb:1'/>",
       true},
      {"<feature var='urn:xmpp:jingle:1'/><feature var='urn:xmpp:jingle:apps:file-transfer:5'/>",
       false},
      {"<feature var='urn:xmpp:jingle:1'/><feature var='urn:xmpp:jingle:apps:file-transfer:3'/>"
       "<feature var='urn:xmpp:jingle:transports:s5b:1'/>",
       false},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::string sXml = std::string(
                                 "<iq type='result'><query "
                                 "xmlns='http://jabber.org/protocol/disco#info'>") +
                             c.pFeatures + "</query></iq>";
    EXPECT_EQ(takesJingleFiles(readDiscoInfo(parse(sXml).get())), c.bTakes) << c.pFeatures;
  }
  // velmora-xmpp's own answer says it takes them.
  const Stanza get = parse(
      "<iq type='get' id='d1' from='serve@a.test/velmora' to='req@b.test/velmora'><query "
      "xmlns='http://jabber.org/protocol/disco#info'/></iq>");
  const Stanza answer = travelled(discoInfoReply(get.get(), advertisedFeatures()));
  // The reply goes back to the address the request came from, not to the one it was sent to.
  EXPECT_EQ(xmpp_stanza_get_to(answer.get()), std::string("serve@a.test/velmora"));
  // Ties the advertised list to the test applied to peers: a feature that takesJingleFiles needs
  // and the list lacks would fail here.
  EXPECT_TRUE(takesJingleFiles(readDiscoInfo(answer.get())));

  const Stanza proxyInfo = parse(
      "<iq type='result' from='proxy.a.test'><query xmlns='http://jabber.org/protocol/disco#info'>"
      "<identity category='proxy' type='bytestreams'/></query></iq>");
  EXPECT_TRUE(readDiscoInfo(proxyInfo.get()).bProxy);
  const auto host = readStreamhost(
      parse("<iq type='result'><query xmlns='http://jabber.org/protocol/bytestreams'><streamhost "
            "jid='proxy.a.test' host='127.0.0.1' port='5000'/></query></iq>")
          .get());
  ASSERT_TRUE(host);
  EXPECT_EQ(host->sJid, "proxy.a.test");
  EXPECT_EQ(host->nPort, 5000);
  // No attribute of the streamhost says so: the reader itself marks the candidate as a proxy.
  EXPECT_TRUE(host->bProxy);
  // Without a port there is nothing to connect to, so the result is empty and not a candidate with
  // port 0.
  EXPECT_FALSE(readStreamhost(
      parse("<iq type='result'><query xmlns='http://jabber.org/protocol/bytestreams'><streamhost "
            "jid='proxy.a.test' host='127.0.0.1'/></query></iq>")
          .get()));
}

}  // namespace
}  // namespace velmora::xmpp::jingle
