/*
 * Turns the arguments of velmora-irc into a HostOptions, and supplies the help text and the keys a
 * configuration file may set. parseOptions builds a table of handlers that write straight into one
 * local HostOptions and return an error text, empty for success. After hosts::readCommandLine has
 * worked through the table come the checks that involve several options, then the server password,
 * then the defaults that depend on other options. An option's name is written out separately in
 * the help, the key list and the table, so a new one has to be added in each place.
 */
#include "hosts/irc/HostOptions.h"

#include <cstdlib>

#include "hosts/common/console/SecretFile.h"

namespace velmora::irc {
namespace {

using hosts::parseNumber;

// bPortGiven is set only when the value names a port. Otherwise sPort is left alone, and
// parseOptions picks the default once it knows whether TLS is wanted.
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

// A single port is a range of one: without a dash, substr(0, npos) takes the whole value and sHigh
// copies it, so "5000" gives 5000 to 5000. "5010-5000" parses but fails the final comparison. The
// fields of dcc may already be overwritten when this returns false, so the caller must not use
// them then.
bool parsePortRange(const std::string& sValue, DccSettings& dcc) {
  const std::size_t nDash = sValue.find('-');
  const std::string sLow = sValue.substr(0, nDash);
  const std::string sHigh = nDash == std::string::npos ? sLow : sValue.substr(nDash + 1);
  return parseNumber(sLow, dcc.nFirstPort) && parseNumber(sHigh, dcc.nLastPort) &&
         dcc.nFirstPort <= dcc.nLastPort;
}

}  // namespace

// The defaults named in this text are written by hand; a change to a default in the settings has
// to be repeated here. The raw strings are printed with their line breaks and blanks as they
// stand, and the shared option groups are spliced in between.
std::string usageText() {
  return R"(usage: velmora-irc --server HOST[:PORT] --nick NICK [options]

Connects to an IRC network and hosts the Velmora plug-in there. A conversation is a private
query with one nick: pick it with /query NICK, then type /xdorvo and /xclient commands or chat.

  --server HOST[:PORT]     the IRC server (port 6667, or 6697 with --tls)
  --tls                    connect with TLS, checking the server's certificate against the
                           system's certificate store
  --tls-ca FILE            trust the certificates in FILE as well
  --password-file FILE     the file whose first line is the server password, if the server
                           wants one (yours, chmod 600; or the variable VELMORA_IRC_PASSWORD);
                           never on the command line, which every user of the machine sees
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
         hosts::serviceOptionsUsage() +
         R"(  --pace-ms N, --burst N   flood pacing: a burst of N lines, then one line per N ms
                           (default 5 lines, 500 ms)

Host commands: /query NICK, /nick NICK, /dcc active|passive, /hostinfo, /quit.
)";
}

std::vector<hosts::ConfigKey> configKeys() {
  using hosts::ConfigValue;
  std::vector<hosts::ConfigKey> keys = hosts::localConfigKeys();
  for (hosts::ConfigKey& key : hosts::passwordConfigKeys()) keys.push_back(key);
  // These names have to match the table in parseOptions. Flag goes with the entries that take no
  // value there.
  keys.insert(keys.end(), {
                              {"--server", ConfigValue::Text},
                              {"--tls", ConfigValue::Flag},
                              {"--tls-ca", ConfigValue::Path},
                              {"--tls-cert", ConfigValue::Path},
                              {"--sasl-account", ConfigValue::Text},
                              {"--sasl-password-file", ConfigValue::SecretFile},
                              {"--nick", ConfigValue::Text},
                              {"--user", ConfigValue::Text},
                              {"--query", ConfigValue::Text},
                              {"--dcc-listen", ConfigValue::Text},
                              {"--dcc-public", ConfigValue::Text},
                              {"--dcc-ports", ConfigValue::Text},
                              {"--dcc-passive", ConfigValue::Flag},
                              {"--dcc-offer-timeout", ConfigValue::Number},
                              {"--pace-ms", ConfigValue::Number},
                              {"--burst", ConfigValue::Number},
                          });
  return keys;
}

// The first failure decides the error text. The options member is filled only at the very end, so
// a caller finds it only when no help was asked for and sError is empty.
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const char* pPasswordFromEnvironment) {
  // The handlers in the table below hold references into this object, so it has to stay in place
  // until readCommandLine has returned. It is moved out only as the last step.
  HostOptions options;
  options.local = hosts::defaultLocalSettings("velmora-irc");
  bool bServerGiven = false;
  bool bPortGiven = false;
  bool bNickGiven = false;
  // Makes a handler for one option. The returned lambda outlives this call, but its reference is
  // bound to the field passed in, not to the parameter. Zero and negative values are refused, so
  // "0" gives "--dcc-offer-timeout needs seconds".
  auto seconds = [](std::string_view sName, std::chrono::seconds& target) {
    return [sName, &target](const std::string& sValue) {
      long nValue = 0;
      if (!parseNumber(sValue, nValue) || nValue <= 0) return std::string(sName) + " needs seconds";
      target = std::chrono::seconds(nValue);
      return std::string();
    };
  };
  // An offer names an address, IPv4 or IPv6, never a host name: clients connect to it.
  auto dccAddress = [](std::string_view sName, std::string& target) {
    return [sName, &target](const std::string& sValue) {
      std::error_code error;
      const asio::ip::address address = asio::ip::make_address(sValue, error);
      // make_address parses literals and looks nothing up. Multicast is refused because a TCP
      // connection cannot be made to a group address.
      if (error || address.is_multicast()) return "bad " + std::string(sName) + " " + sValue;
      // Stored in the library's own spelling, so different ways to write one IPv6 address end up
      // as the same text.
      target = address.to_string();
      return std::string();
    };
  };
  auto text = [](std::string& target) {
    return [&target](const std::string& sValue) {
      target = sValue;
      return std::string();
    };
  };
  std::optional<std::filesystem::path> passwordFile;
  std::vector<hosts::CommandLineOption> table = {
      {"--tls", false, [&](const std::string&) { return (options.server.bTls = true, ""); }},
      {"--dcc-passive", false,
       [&](const std::string&) { return (options.dcc.bPassive = true, ""); }},
      {"--dcc-offer-timeout", true, seconds("--dcc-offer-timeout", options.dcc.offerTimeout)},
      {"--server", true,
       [&](const std::string& sValue) {
         if (!parseServer(sValue, options.server, bPortGiven)) return "bad --server " + sValue;
         bServerGiven = true;
         return std::string();
       }},
      {"--tls-ca", true, text(options.server.sCaFile)},
      {"--tls-cert", true, text(options.server.sTlsCertFile)},
      {"--sasl-account", true,
       [&](const std::string& sValue) {
         if (sValue.empty() || sValue.find_first_of(" \r\n") != std::string::npos) {
           return "bad --sasl-account " + sValue;
         }
         options.server.sSaslAccount = sValue;
         return std::string();
       }},
      {"--sasl-password-file", true,
       [&](const std::string& sValue) {
         try {
           // Read during parsing, unlike the server password, so a file that cannot be used is
           // reported as this option's error. CREDENTIALS_DIRECTORY is the variable in which
           // systemd names a service's credentials folder; getenv gives null when it is not set.
           options.server.sSaslPassword = hosts::readSecretFile(
               sValue, "SASL password file", std::getenv("CREDENTIALS_DIRECTORY"));
         } catch (const hosts::SecretFileError& error) {
           return std::string(error.what());
         }
         return std::string();
       }},
      {"--password", false,
       [](const std::string&) {
         // The option is in the table only to be refused with a reason. It takes no value, so the
         // text cannot repeat the password that follows it.
         return "--password is not taken: the command line is visible to every user; use "
                "--password-file or VELMORA_IRC_PASSWORD";
       }},
      {"--password-file", true,
       [&](const std::string& sValue) { return (passwordFile = sValue, std::string()); }},
      {"--nick", true,
       [&](const std::string& sValue) {
         // These characters have a meaning in IRC lines: blank and comma separate parameters and
         // targets, "*" and "?" are wildcards, "!" and "@" divide a prefix, and ":" starts the
         // last parameter.
         if (sValue.empty() || sValue.find_first_of(" ,*?!@:") != std::string::npos) {
           return "bad --nick " + sValue;
         }
         options.server.sNick = sValue;
         bNickGiven = true;
         return std::string();
       }},
      {"--user", true, text(options.server.sUser)},
      {"--query", true, text(options.sQuery)},
      {"--dcc-listen", true, dccAddress("--dcc-listen", options.dcc.sListenAddress)},
      {"--dcc-public", true, dccAddress("--dcc-public", options.dcc.sPublicAddress)},
      {"--dcc-ports", true,
       [&](const std::string& sValue) {
         return parsePortRange(sValue, options.dcc) ? std::string() : "bad --dcc-ports " + sValue;
       }},
      {"--pace-ms", true,
       [&](const std::string& sValue) {
         long nMillis = 0;
         // Zero is allowed and turns pacing off: with an interval of 0, FloodPacer's schedule
         // never runs ahead of now.
         if (!parseNumber(sValue, nMillis) || nMillis < 0) return "bad --pace-ms " + sValue;
         options.server.pace = std::chrono::milliseconds(nMillis);
         return std::string();
       }},
      {"--burst", true,
       [&](const std::string& sValue) {
         // FloodPacer would treat a burst of 0 as 1, so 0 is refused here instead of being changed
         // silently.
         if (!parseNumber(sValue, options.server.nBurst) || options.server.nBurst == 0) {
           return "bad --burst " + sValue;
         }
         return std::string();
       }},
  };
  for (hosts::CommandLineOption& option : hosts::serviceOptions(options.service)) {
    table.push_back(std::move(option));
  }
  ParsedOptions parsed;
  const hosts::CommandLineOutcome outcome = hosts::readCommandLine(args, table, options.local);
  parsed.bHelp = outcome.bHelp;
  parsed.sError = outcome.sError;
  parsed.nFailedArgument = outcome.nFailedArgument;
  if (parsed.bHelp || !parsed.sError.empty()) return parsed;
  if (!bServerGiven) {
    parsed.sError = "--server is required";
  } else if (!bNickGiven) {
    parsed.sError = "--nick is required";
  } else if (!options.server.sTlsCertFile.empty() && !options.server.bTls) {
    parsed.sError = "--tls-cert needs --tls";
  } else if (options.server.sSaslAccount.empty() != options.server.sSaslPassword.empty() &&
             options.server.sTlsCertFile.empty()) {
    // One of the two without the other is an error, except with a client certificate: the sign-in
    // is then EXTERNAL, whose response uses neither. A password file that yields an empty password
    // counts as not given.
    parsed.sError = "--sasl-account and --sasl-password-file go together";
  }
  if (!parsed.sError.empty()) return parsed;
  if (passwordFile) {
    try {
      options.server.sPassword = hosts::readPasswordFile(*passwordFile);
    } catch (const std::exception& error) {
      parsed.sError = error.what();
      return parsed;
    }
  } else if (pPasswordFromEnvironment && *pPasswordFromEnvironment) {
    // A variable that is set but empty counts as not set.
    options.server.sPassword = pPasswordFromEnvironment;
  }
  // Decided only now, because --tls may come after --server: "--server HOST --tls" gives 6697,
  // while "--server HOST:6667 --tls" keeps 6667.
  if (!bPortGiven) options.server.sPort = options.server.bTls ? "6697" : "6667";
  // Copied after the whole command line has been read, so that the DCC side sees the final local
  // settings, and before options is moved from.
  options.dcc.receivedFolder = options.local.receivedFiles();
  options.dcc.limits = options.local.transfers;
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace velmora::irc
