/*
 * Turns the program's arguments into a HostOptions, an error text or a request for help.
 * parseOptions builds a table whose handlers write into one local HostOptions, and
 * hosts::readCommandLine works through the arguments with it. What depends on the whole line
 * follows: the account must be given, the transfer limits are copied and the password is read.
 * configKeys and usageText name the options again, so one added to the table needs an entry there
 * too.
 */
#include "hosts/xmpp/HostOptions.h"

#include <arpa/inet.h>

#include "hosts/xmpp/Jid.h"

namespace velmora::xmpp {
namespace {

using hosts::parseNumber;

// A value that does not parse leaves server untouched. Without a port nPort keeps the value it
// had, 0 by default.
bool parseServer(const std::string& sValue, ServerSettings& server) {
  const std::optional<hosts::HostAndPort> parsed = hosts::parseHostAndPort(sValue);
  if (!parsed) return false;
  server.sHost = parsed->sHost;
  if (!parsed->sPort.empty()) parseNumber(parsed->sPort, server.nPort);
  return true;
}

}  // namespace

std::vector<hosts::ConfigKey> configKeys() {
  using hosts::ConfigValue;
  std::vector<hosts::ConfigKey> keys = hosts::localConfigKeys();
  for (hosts::ConfigKey& key : hosts::passwordConfigKeys()) keys.push_back(key);
  // The kinds must match the table in parseOptions: Flag for an option that takes no value there,
  // TextList for --jingle-address, which adds to a list each time.
  keys.insert(keys.end(), {
                              {"--jid", ConfigValue::Text},
                              {"--server", ConfigValue::Text},
                              {"--direct-tls", ConfigValue::Flag},
                              {"--ca", ConfigValue::Path},
                              {"--chat", ConfigValue::Text},
                              {"--anyone", ConfigValue::Flag},
                              {"--jingle", ConfigValue::Text},
                              {"--jingle-address", ConfigValue::TextList},
                          });
  return keys;
}

std::string usageText() {
  return R"(usage: velmora-xmpp --jid JID --password-file FILE [options]

Signs in to an XMPP account and hosts the Velmora plug-in there. A conversation is a chat with
one contact: pick it with /chat JID, then type /xdorvo and /xclient commands or chat. The
password is read from FILE (yours, chmod 600) or from the environment variable
VELMORA_XMPP_PASSWORD, never from the command line.

  --jid JID                the account, user@domain
  --password-file FILE     the file whose first line is the password
  --server HOST[:PORT]     connect there instead of where the domain's service records point
                           (the certificate must still name the JID's domain; port 5222)
  --direct-tls             TLS from the first byte (port 5223) instead of STARTTLS
  --ca FILE                trust the certificates in FILE as well as the system's
  --jingle MODE            when a file goes by Jingle file transfer instead of HTTP upload:
                           always, never, or fallback (default: when upload cannot carry
                           it: too large, refused, or no upload service)
  --jingle-address ADDR    offer a direct connection at ADDR (numeric; repeatable; "none"
                           for none); default: this machine's addresses but loopback
  --chat JID               start in the conversation with JID
  --anyone                 serve requests from anybody, not only the contacts in your
                           contact list with an approved subscription
)" + hosts::localOptionsUsage("velmora-xmpp") +
         hosts::transferOptionsUsage() + hosts::serviceOptionsUsage() +
         R"(
Host commands: /chat JID, /roster, /hostinfo, /quit.
Contacts without the plug-in can browse with !begin, !dir, !cd NAME, !get NAME, !end, !help.
)";
}

ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const char* pPasswordFromEnvironment) {
  HostOptions options;
  options.local = hosts::defaultLocalSettings("velmora-xmpp");
  std::optional<std::filesystem::path> passwordFile;
  // Each entry holds the name, whether a value follows, and a handler that returns an error text,
  // empty when the value is taken. The handlers refer to options and passwordFile themselves, so
  // the table must not be used once options has been moved from.
  std::vector<hosts::CommandLineOption> table = {
      {"--anyone", false, [&](const std::string&) { return (options.bAnyone = true, ""); }},
      {"--direct-tls", false,
       [&](const std::string&) { return (options.server.bDirectTls = true, ""); }},
      {"--password", false,
       [](const std::string&) {
         return "--password is not taken: the command line is visible to every user; use "
                "--password-file or VELMORA_XMPP_PASSWORD";
       }},
      {"--jid", true,
       [&](const std::string& sValue) {
         const auto jid = parseJid(sValue);
         // A domain alone has no node and user@domain/phone has a resource; both are refused, as
         // this names the account and not one connection of it.
         if (!jid || jid->sNode.empty() || !jid->sResource.empty()) {
           return "bad --jid " + sValue + " (want user@domain)";
         }
         options.server.sJid = sValue;
         return std::string();
       }},
      {"--password-file", true,
       [&](const std::string& sValue) { return (passwordFile = sValue, std::string()); }},
      {"--server", true,
       [&](const std::string& sValue) {
         return parseServer(sValue, options.server) ? std::string() : "bad --server " + sValue;
       }},
      {"--ca", true,
       [&](const std::string& sValue) {
         // Made absolute now, so that a later change of working directory cannot point it
         // elsewhere. The server and the HTTP settings get the same file.
         options.server.sCaFile = std::filesystem::absolute(sValue).string();
         options.http.sExtraCaFile = options.server.sCaFile;
         return std::string();
       }},
      {"--jingle", true,
       [&](const std::string& sValue) {
         const auto mode = jingle::parseJingleMode(sValue);
         if (!mode) return "bad --jingle " + sValue + " (always, fallback or never)";
         options.jingle.mode = *mode;
         return std::string();
       }},
      {"--jingle-address", true,
       [&](const std::string& sValue) {
         auto& addresses = options.jingle.directAddresses;
         // No list at all means the default, this machine's own addresses, while an empty list
         // offers none. So "none" only creates the list, and "none" followed by one address leaves
         // just that address in it.
         if (!addresses) addresses.emplace();
         if (sValue == "none") return std::string();
         unsigned char address[sizeof(in6_addr)];
         // inet_pton does no name lookup, so a host name fails both tries. The buffer is large
         // enough for either family, and its bytes are dropped: only the text is kept.
         if (::inet_pton(AF_INET, sValue.c_str(), address) != 1 &&
             ::inet_pton(AF_INET6, sValue.c_str(), address) != 1) {
           return "bad --jingle-address " + sValue + " (a numeric address, or none)";
         }
         addresses->push_back(sValue);
         return std::string();
       }},
      {"--chat", true,
       [&](const std::string& sValue) {
         const auto jid = parseJid(sValue);
         if (!jid) return "bad --chat " + sValue;
         // A resource is allowed here, unlike in --jid, and dropped: user@domain/phone starts the
         // conversation with user@domain.
         options.sChat = jid->bare();
         return std::string();
       }},
  };
  for (hosts::CommandLineOption& option : hosts::serviceOptions(options.service)) {
    table.push_back(std::move(option));
  }
  ParsedOptions parsed;
  auto fail = [&](std::string sError) {
    parsed.sError = std::move(sError);
    return parsed;
  };
  const hosts::CommandLineOutcome outcome = hosts::readCommandLine(args, table, options.local);
  parsed.bHelp = outcome.bHelp;
  parsed.nFailedArgument = outcome.nFailedArgument;
  // Help comes before the error and the checks below, so it works without --jid and reads no
  // password.
  if (parsed.bHelp) return parsed;
  if (!outcome.sError.empty()) return fail(outcome.sError);
  if (options.server.sJid.empty()) return fail("--jid is required");
  options.http.limits = options.local.transfers;
  // A given file decides alone: if reading it throws, parsing fails without turning to the
  // environment variable.
  if (passwordFile) {
    try {
      options.server.sPassword = readPasswordFile(*passwordFile);
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  } else if (pPasswordFromEnvironment && *pPasswordFromEnvironment) {
    // An empty variable counts as not set and ends in the error below.
    options.server.sPassword = pPasswordFromEnvironment;
  } else {
    return fail("no password: give --password-file FILE or set VELMORA_XMPP_PASSWORD");
  }
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace velmora::xmpp
