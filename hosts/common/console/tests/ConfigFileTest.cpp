// A host's configuration file: keys become option arguments before the command line's own,
// relative paths are taken from the file's folder or the credentials directory, and every
// fault names the file, the line and the key.
#include "hosts/common/console/ConfigFile.h"

#include <gtest/gtest.h>

#include "hosts/common/console/tests/TempFolder.h"

namespace velmora::hosts {
namespace {

using testing::TempFolder;

// The table the tests in this file share. A key in the file is the option's name without its
// dashes, unless the fourth field gives another: --serve is written serve-at. The kind decides
// which TOML values are taken and how they become arguments, and the third field of a refused key
// ends its error message.
const std::vector<ConfigKey> kKeys = {
    {"--server", ConfigValue::Text},
    {"--tls", ConfigValue::Flag},
    {"--anyone", ConfigValue::Flag},
    {"--pace-ms", ConfigValue::Number},
    {"--share", ConfigValue::Path},
    {"--password-file", ConfigValue::SecretFile},
    {"--drive", ConfigValue::TextList},
    {"--password", ConfigValue::Refused, "name a file with password-file"},
    {"--serve", ConfigValue::Path, {}, "serve-at"},
};

// The order that counts is the file's, not the table's: drive stands after share in kKeys but
// before it in the file, and the arguments follow the file. A true flag gives its bare option, a
// false one gives nothing, and a list repeats its option for each element.
TEST(ConfigFile, KeysBecomeOptionsInTheirOrderBeforeTheCommandLine) {
  TempFolder temp;
  temp.write("etc/host.toml",
             "# a comment\n"
             "server = \"irc.example.net:6697\"\n"
             "tls = true\n"
             "anyone = false\n"
             "pace-ms = 250\n"
             "drive = [\"E=/media/e\", \"F=/media/f\"]\n"
             "share = \"../srv/share\"\n"
             "password-file = \"alice.password\"\n"
             "serve-at = \"/srv/music\"\n");
  const std::string sFile = (temp / "etc/host.toml").string();
  // The null credentials directory makes password-file resolve beside the configuration file, like
  // any other relative path. --tls-later is not in kKeys, which shows that the command line's own
  // arguments are passed on without being checked against the table.
  const ConfigArguments arguments = argumentsWithConfigFile(
      {"--tls-later", "--config", sFile, "--pace-ms", "10"}, kKeys, nullptr);
  // --config and its value are gone, and what stood before and after them follows the file's
  // arguments in its old order. So --pace-ms 250 from the file comes ahead of --pace-ms 10, and a
  // reader that lets the last value win obeys the command line. The share "../srv/share", taken
  // from etc, comes out with its dots resolved.
  const std::vector<std::string> expected = {"--server",
                                             "irc.example.net:6697",
                                             "--tls",
                                             "--pace-ms",
                                             "250",
                                             "--drive",
                                             "E=/media/e",
                                             "--drive",
                                             "F=/media/f",
                                             "--share",
                                             (temp.path() / "srv/share").string(),
                                             "--password-file",
                                             (temp.path() / "etc/alice.password").string(),
                                             "--serve",
                                             "/srv/music",
                                             "--tls-later",
                                             "--pace-ms",
                                             "10"};
  EXPECT_EQ(arguments.args, expected);
  // Origins run parallel to the arguments, one for each, so an index found in one list is good in
  // the other. This has to hold before the entries below are indexed, hence the assertion that
  // ends the test.
  ASSERT_EQ(arguments.origins.size(), arguments.args.size());
  EXPECT_EQ(arguments.origins[0], sFile + " line 2");
  EXPECT_EQ(arguments.origins[5], sFile + " line 6");
  // An argument typed on the command line has an empty origin, which is how it is told from one
  // that came from the file.
  EXPECT_EQ(arguments.origins.back(), "");
}

// Only a key of the kind SecretFile looks in the credentials directory. The share, a plain Path,
// still starts from the folder of the configuration file, although both values are relative.
TEST(ConfigFile, SecretFilesAreTakenFromTheCredentialsDirectory) {
  TempFolder temp;
  temp.write("host.toml",
             "password-file = \"alice.password\"\n"
             "share = \"share\"\n");
  const ConfigArguments arguments =
      readConfigFile(temp / "host.toml", kKeys, "/run/credentials/velmora-irc@alice.service");
  const std::vector<std::string> expected = {
      "--password-file", "/run/credentials/velmora-irc@alice.service/alice.password", "--share",
      (temp.path() / "share").string()};
  EXPECT_EQ(arguments.args, expected);
  temp.write("absolute.toml", "password-file = \"/etc/velmora/pw\"\n");
  // An absolute path is kept as written, with or without a credentials directory. Index 1 is the
  // value, since index 0 holds the option itself.
  EXPECT_EQ(readConfigFile(temp / "absolute.toml", kKeys, "/run/credentials/x").args[1],
            "/etc/velmora/pw");
}

// Without --config the table plays no part: --nick is not in it and passes all the same. The
// origins are still filled, one empty string for each argument, so callers can index them without
// asking whether a file was read.
TEST(ConfigFile, WithoutConfigTheCommandLineStandsAlone) {
  const ConfigArguments arguments =
      argumentsWithConfigFile({"--tls", "--nick", "a"}, kKeys, nullptr);
  EXPECT_EQ(arguments.args, (std::vector<std::string>{"--tls", "--nick", "a"}));
  EXPECT_EQ(arguments.origins, (std::vector<std::string>{"", "", ""}));
}

TEST(ConfigFile, BadFilesNameTheKeyAndTheLine) {
  // nLine counts from 1. pSays is only a fragment of the message, so a case can leave out the
  // wording it does not care about.
  struct Case {
    const char* pName;
    const char* pContent;
    std::size_t nLine;
    const char* pSays;
  };
  const Case cases[] = {
      {"unknown key", "tls = true\nnik = \"bob\"\n", 2, "unknown key \"nik\""},
      {"the option that names the file", "config = \"other.toml\"\n", 1, "unknown key \"config\""},
      {"an option under its own name, not its key", "serve = \"/srv\"\n", 1,
       "unknown key \"serve\""},
      {"a secret in the file", "\n\npassword = \"hunter2\"\n", 3,
       "the key \"password\" is not taken: name a file with password-file"},
      {"string for a number", "pace-ms = \"250\"\n", 1,
       "the key \"pace-ms\" wants an integer, not a string"},
      {"float for a number", "pace-ms = 2.5\n", 1, "wants an integer, not a floating-point number"},
      {"number for a string", "server = 6667\n", 1,
       "the key \"server\" wants a string, not an integer"},
      {"string for a flag", "tls = \"yes\"\n", 1,
       "the key \"tls\" wants true or false, not a string"},
      {"array for one value", "server = [\"a\", \"b\"]\n", 1, "wants a string, not an array"},
      {"number in a list", "drive = [\n  \"E=/e\",\n  7,\n]\n", 3,
       "the key \"drive\" wants a string or an array of strings, not an integer"},
      {"table", "[server]\nhost = \"a\"\n", 1, "the key \"server\" wants a string, not a table"},
      {"dotted key", "share.path = \"/srv\"\n", 1, "wants a string, not a table"},
      {"malformed", "tls = true\nserver = \"unterminated\n", 2, "not valid TOML"},
      {"key twice", "tls = true\ntls = false\n", 2, "not valid TOML"},
      {"no value", "server =\n", 1, "not valid TOML"},
  };
  TempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    temp.write("bad.toml", c.pContent);
    try {
      argumentsWithConfigFile({"--config", (temp / "bad.toml").string()}, kKeys, nullptr);
      // Reached only when the bad file was accepted. An exception of a type other than ConfigError
      // is not caught here and fails the test as well.
      ADD_FAILURE() << "taken";
    } catch (const ConfigError& error) {
      const std::string sMessage = error.what();
      EXPECT_EQ(error.line(), c.nLine) << sMessage;
      // The place has the same form as an origin, the file's path and then " line N". The search
      // would also accept a longer number with the same beginning, so the exact line is pinned by
      // error.line() above.
      EXPECT_NE(sMessage.find((temp / "bad.toml").string() + " line " + std::to_string(c.nLine)),
                std::string::npos)
          << sMessage;
      EXPECT_NE(sMessage.find(c.pSays), std::string::npos) << sMessage;
    }
  }
}

// Faults of the option itself belong to no line of a file, so line() is 0 for them. That keeps 0
// free as the sign for "no line", as real lines start at 1.
TEST(ConfigFile, TheConfigOptionItselfMustBeWhole) {
  TempFolder temp;
  temp.write("a.toml", "tls = true\n");
  const std::string sFile = (temp / "a.toml").string();
  // The file given twice is a valid one, so that case can fail only because of the repetition. A
  // folder can exist and still not be read as a file, and it gets the same message as a missing
  // one.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--tls", "--config"}, "--config needs a file"},
      {{"--config", sFile, "--config", sFile}, "given twice"},
      {{"--config", (temp / "missing.toml").string()}, "cannot read the configuration file"},
      {{"--config", temp.path().string()}, "cannot read the configuration file"},
  };
  for (const auto& [args, pSays] : cases) {
    try {
      argumentsWithConfigFile(args, kKeys, nullptr);
      ADD_FAILURE() << pSays;
    } catch (const ConfigError& error) {
      EXPECT_NE(std::string(error.what()).find(pSays), std::string::npos) << error.what();
      EXPECT_EQ(error.line(), 0u);
    }
  }
}

}  // namespace
}  // namespace velmora::hosts
