// The stanzas of a file sent by Jingle: the offer (session-initiate) with the file's
// description and a transport (SOCKS5 bytestreams or in-band bytestreams), the answers to it,
// the transport's own messages, the in-band data, and what service discovery says of a
// contact's client and of the server's bytestream proxy. Builders return owned stanzas;
// readers take what a handler was given and never keep it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/xmpp/Stanzas.h"

namespace velmora::xmpp::jingle {

namespace ns {
inline constexpr const char* kJingle = "urn:xmpp:jingle:1";
inline constexpr const char* kFileTransfer = "urn:xmpp:jingle:apps:file-transfer:5";
inline constexpr const char* kSocks5 = "urn:xmpp:jingle:transports:s5b:1";
inline constexpr const char* kInBand = "urn:xmpp:jingle:transports:ibb:1";
inline constexpr const char* kIbb = "http://jabber.org/protocol/ibb";
inline constexpr const char* kBytestreams = "http://jabber.org/protocol/bytestreams";
inline constexpr const char* kHashes = "urn:xmpp:hashes:2";
inline constexpr const char* kSha256Feature = "urn:xmpp:hash-function-text-names:sha-256";
}  // namespace ns

/// The features velmora-xmpp's disco#info names: it takes files by Jingle.
std::vector<std::string> advertisedFeatures();

/// The file a session offers.
struct FileOffer {
  std::string sName;
  std::uint64_t nSize = 0;
  std::string sDate;    // XEP-0082 date-time, may be empty
  std::string sSha256;  // base64, as it travels
};

struct Candidate {
  std::string sCid;
  std::string sHost;
  std::uint16_t nPort = 0;
  std::string sJid;  // whose address it is: a client, or the proxy
  std::uint32_t nPriority = 0;
  bool bProxy = false;
};

enum class TransportKind { None, Socks5, InBand, Unknown };

struct Transport {
  TransportKind kind = TransportKind::None;
  std::string sSid;
  std::vector<Candidate> candidates;  // SOCKS5
  std::uint32_t nBlockSize = 0;       // in-band
  // transport-info of SOCKS5: what the peer reports
  std::optional<std::string> candidateUsed;
  bool bCandidateError = false;
  std::optional<std::string> activated;
  bool bProxyError = false;
};

/// What a Jingle iq carries.
struct JingleAction {
  std::string sAction;  // "session-initiate", "session-accept", "transport-info"...
  std::string sSid;
  std::string sInitiator;
  std::string sContentName;
  std::string sCreator;
  std::optional<FileOffer> file;  // from a file-transfer description
  Transport transport;
  std::string sReason;  // of a session-terminate: "success", "decline"...
};
/// The Jingle element of an iq; nothing when it has none.
std::optional<JingleAction> readJingle(xmpp_stanza_t* pIq);

/// What a session's stanzas name besides the action.
struct SessionIds {
  std::string sSid;
  std::string sInitiator;  // the full address of who offered
  std::string sContentName;
};

/// A transport to put in a content: SOCKS5 with its candidates, or in-band.
Stanza socks5Transport(xmpp_ctx_t* pCtx, const std::string& sSid, const std::string& sDstAddr,
                       const std::vector<Candidate>& candidates);
Stanza inBandTransport(xmpp_ctx_t* pCtx, const std::string& sSid, std::uint32_t nBlockSize);

/// The offer of a file to sTo.
Stanza sessionInitiate(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                       const SessionIds& ids, const FileOffer& file, Stanza transport);
/// A Jingle iq of the action with one content holding the transport (and, for a
/// session-accept, the file's description). No transport: no content.
Stanza jingleAction(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                    const char* pAction, const SessionIds& ids, Stanza transport,
                    const std::optional<FileOffer>& file = std::nullopt);
/// A SOCKS5 transport-info child: "candidate-used" (with cid), "candidate-error",
/// "activated" (with cid) or "proxy-error".
Stanza socks5Report(xmpp_ctx_t* pCtx, const std::string& sSid, const char* pReport,
                    const std::string& sCid = {});
/// The end of a session with its reason ("success", "decline", "failed-transport",
/// "media-error", "cancel", "timeout", "security-error", "busy") and a text.
Stanza sessionTerminate(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                        const SessionIds& ids, const char* pReason, const std::string& sText = {});

/// In-band bytestreams: the open, one block of data, and the close.
Stanza ibbOpen(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
               const std::string& sSid, std::uint32_t nBlockSize);
Stanza ibbData(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
               const std::string& sSid, std::uint16_t nSeq, const std::string& sBase64);
Stanza ibbClose(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sTo,
                const std::string& sSid);

struct IbbPacket {
  enum class Kind { Open, Data, Close } kind = Kind::Data;
  std::string sSid;
  std::uint32_t nBlockSize = 0;  // open
  std::uint16_t nSeq = 0;        // data
  std::string sBase64;           // data
};
/// The in-band element of an iq; nothing when it has none or it is malformed.
std::optional<IbbPacket> readIbb(xmpp_stanza_t* pIq);

/// The proxy's activation of a bytestream between the initiator and sTarget.
Stanza proxyActivate(xmpp_ctx_t* pCtx, const std::string& sId, const std::string& sProxy,
                     const std::string& sSid, const std::string& sTarget);
/// The streamhost of a proxy's bytestreams result.
std::optional<Candidate> readStreamhost(xmpp_stanza_t* pIq);

/// The features and whether an identity is a bytestream proxy, of a disco#info result.
struct DiscoInfo {
  std::set<std::string> features;
  bool bProxy = false;
};
DiscoInfo readDiscoInfo(xmpp_stanza_t* pIq);
/// Whether a client with these features takes a file by Jingle over a transport of ours.
bool takesJingleFiles(const DiscoInfo& info);
/// The answer to a disco#info get: a console client with the features.
Stanza discoInfoReply(xmpp_stanza_t* pGet, const std::vector<std::string>& features);

}  // namespace velmora::xmpp::jingle
