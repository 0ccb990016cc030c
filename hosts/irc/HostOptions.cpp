#include "hosts/irc/HostOptions.h"

#include <cstdlib>

#include "hosts/common/console/SecretFile.h"

namespace velmora::irc {
namespace {

using hosts::parseNumber;

bool parseServer(const std::string& sValue, ServerSettings& server, bool& bPortGiven) {
  const std::optional<hosts::HostAndPort> parsed = hosts::parseHostAndPort(sValue);
  if (!parsed) return false;
  server.sHost = parsed->sHost;
  if (!parsed->sPort.empty()) {
    server.sPort = parsed->sPort;
    bPortGiven = true;
  }
  return true;
}

bool parsePortRange(const std::string& sValue, DccSettings& dcc) {
  const std::size_t nDash = sValue.find('-');
  const std::string sLow = sValue.substr(0, nDash);
  const std::string sHigh = nDash == std::string::npos ? sLow : sValue.substr(nDash + 1);
  return parseNumber(sLow, dcc.nFirstPort) && parseNumber(sHigh, dcc.nLastPort) &&
         dcc.nFirstPort <= dcc.nLastPort;
}

}  // namespace

std::string usageText() {
  return R"(usage: velmora-irc --server HOST[:PORT] --nick NICK [options]

Connects to an IRC network and hosts the Velmora plug-in there. A conversation is a private
query with one nick: pick it with /query NICK, then type /xdorvo and /xclient commands or chat.

  --server HOST[:PORT]     the IRC server (port 6667, or 6697 with --tls)
  --tls                    connect with TLS, checking the server's certificate against the
                           system's certificate store
  --tls-ca FILE            trust the certificates in FILE as well
  --password TEXT          the server password, if the server wants one
  --tls-cert FILE          a client certificate and its key (PEM) for TLS; the host signs in
                           to services with it (SASL EXTERNAL, CertFP)
  --sasl-account NAME      sign in to services as NAME (SASL PLAIN) before registering
  --sasl-password-file FILE  the account's password: the first line of FILE, owner-only
  --nick NICK              the nick to register (another is tried when it is taken)
  --user NAME              the user name (default velmora)
  --query NICK             start in the conversation with NICK
)" + hosts::localOptionsUsage("velmora-irc") +
         R"(  --dcc-listen ADDR        the address (IPv4 or IPv6) to accept DCC connections on (default:
                           the address of the link to the IRC server)
  --dcc-public ADDR        the address (IPv4 or IPv6) that DCC offers name (behind NAT: the
                           public one)
  --dcc-ports LOW-HIGH     the ports to accept DCC connections on (default: any)
  --dcc-passive            offer files passively: the contact listens and we connect
  --dcc-offer-timeout S    how long an offer waits to be accepted (default 120)
)" + hosts::transferOptionsUsage() +
         R"(  --pace-ms N, --burst N   flood pacing: a burst of N lines, then one line per N ms
                           (default 5 lines, 500 ms)

Host commands: /query NICK, /nick NICK, /dcc active|passive, /hostinfo, /quit.
)";
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  HostOptions options;
  options.local = hosts::defaultLocalSettings("velmora-irc");
  bool bServerGiven = false;
  bool bPortGiven = false;
  bool bNickGiven = false;
  ParsedOptions parsed;
  auto fail = [&](std::string sError) {
    parsed.sError = std::move(sError);
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& sArg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    auto seconds = [&](std::chrono::seconds& target) {
      const auto sValue = value();
      long nValue = 0;
      if (!sValue || !parseNumber(*sValue, nValue) || nValue <= 0) return false;
      target = std::chrono::seconds(nValue);
      return true;
    };
    if (sArg == "--help" || sArg == "-h") {
      parsed.bHelp = true;
      return parsed;
    } else if (sArg == "--tls") {
      options.server.bTls = true;
    } else if (hosts::takeLocalFlag(sArg, options.local)) {
      // --unattended, taken
    } else if (sArg == "--dcc-passive") {
      options.dcc.bPassive = true;
    } else if (sArg == "--dcc-offer-timeout") {
      if (!seconds(options.dcc.offerTimeout)) return fail("--dcc-offer-timeout needs seconds");
    } else {
      const auto sValue = value();
      if (!sValue) return fail(sArg + " needs a value, or is unknown");
      if (sArg == "--server") {
        if (!parseServer(*sValue, options.server, bPortGiven))
          return fail("bad --server " + *sValue);
        bServerGiven = true;
      } else if (sArg == "--tls-ca") {
        options.server.sCaFile = *sValue;
      } else if (sArg == "--tls-cert") {
        options.server.sTlsCertFile = *sValue;
      } else if (sArg == "--sasl-account") {
        if (sValue->empty() || sValue->find_first_of(" \r\n") != std::string::npos) {
          return fail("bad --sasl-account " + *sValue);
        }
        options.server.sSaslAccount = *sValue;
      } else if (sArg == "--sasl-password-file") {
        try {
          options.server.sSaslPassword = hosts::readSecretFile(
              *sValue, "SASL password file", std::getenv("CREDENTIALS_DIRECTORY"));
        } catch (const hosts::SecretFileError& error) {
          return fail(error.what());
        }
      } else if (sArg == "--password") {
        options.server.sPassword = *sValue;
      } else if (sArg == "--nick") {
        if (sValue->empty() || sValue->find_first_of(" ,*?!@:") != std::string::npos) {
          return fail("bad --nick " + *sValue);
        }
        options.server.sNick = *sValue;
        bNickGiven = true;
      } else if (sArg == "--user") {
        options.server.sUser = *sValue;
      } else if (sArg == "--query") {
        options.sQuery = *sValue;
      } else if (std::string sError; hosts::takeLocalOption(sArg, *sValue, options.local, sError)) {
        if (!sError.empty()) return fail(sError);
      } else if (hosts::takeTransferOption(sArg, *sValue, options.dcc.limits, sError)) {
        if (!sError.empty()) return fail(sError);
      } else if (sArg == "--dcc-listen" || sArg == "--dcc-public") {
        // An offer names an address, IPv4 or IPv6, never a host name: clients connect to it.
        std::error_code error;
        const asio::ip::address address = asio::ip::make_address(*sValue, error);
        if (error || address.is_multicast()) return fail("bad " + sArg + " " + *sValue);
        (sArg == "--dcc-listen" ? options.dcc.sListenAddress : options.dcc.sPublicAddress) =
            address.to_string();
      } else if (sArg == "--dcc-ports") {
        if (!parsePortRange(*sValue, options.dcc)) return fail("bad --dcc-ports " + *sValue);
      } else if (sArg == "--pace-ms") {
        long nMillis = 0;
        if (!parseNumber(*sValue, nMillis) || nMillis < 0) return fail("bad --pace-ms " + *sValue);
        options.server.pace = std::chrono::milliseconds(nMillis);
      } else if (sArg == "--burst") {
        if (!parseNumber(*sValue, options.server.nBurst) || options.server.nBurst == 0) {
          return fail("bad --burst " + *sValue);
        }
      } else {
        return fail("unknown option " + sArg);
      }
    }
  }
  if (!bServerGiven) return fail("--server is required");
  if (!bNickGiven) return fail("--nick is required");
  const ServerSettings& server = options.server;
  if (!server.sTlsCertFile.empty() && !server.bTls) return fail("--tls-cert needs --tls");
  if (server.sSaslAccount.empty() != server.sSaslPassword.empty() && server.sTlsCertFile.empty()) {
    return fail("--sasl-account and --sasl-password-file go together");
  }
  if (!bPortGiven) options.server.sPort = options.server.bTls ? "6697" : "6667";
  options.dcc.receivedFolder = options.local.receivedFiles();
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace velmora::irc
