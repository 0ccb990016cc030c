/*
 * Turns a TOML file into the same kind of argument list a command line gives, so that one option
 * parser can serve both. argumentsWithConfigFile takes --config out of the command line, has
 * FileReader translate the file, and puts the remaining command line after the result. FileReader
 * parses the whole file first, then checks and converts one key at a time, and the first fault
 * ends the run with a ConfigError. Each argument carries its origin, at the same index in a second
 * list.
 */
#include "hosts/common/console/ConfigFile.h"

#include <toml++/toml.h>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace velmora::hosts {
namespace {

constexpr std::string_view kConfigOption = "--config";

std::string_view typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

std::string_view wantedName(ConfigValue value) {
  switch (value) {
    case ConfigValue::Flag:
      return "true or false";
    case ConfigValue::Number:
      return "an integer";
    case ConfigValue::TextList:
      return "a string or an array of strings";
    default:
      return "a string";
  }
}

// Turns one file into arguments, key by key in the order they are written.
class FileReader {
 public:
  // An empty credentials directory counts as none. The folder is made absolute here, so a file
  // given as "host.toml" still has a folder to resolve its relative paths against.
  FileReader(const std::filesystem::path& file, const std::vector<ConfigKey>& keys,
             const char* pCredentialsDirectory)
      : m_file(file),
        m_folder(std::filesystem::absolute(file).parent_path()),
        m_keys(keys),
        m_pCredentials(pCredentialsDirectory && *pCredentialsDirectory ? pCredentialsDirectory
                                                                       : nullptr) {}

  ConfigArguments read() {
    // The entries below hold pointers into this table, so it has to live until the last take has
    // run.
    const toml::table table = parse();
    // A table iterates in key order; the arguments go in the order the file has them, so
    // that a repeated list option keeps its order and errors come from the first fault.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
    std::ranges::sort(entries, [](const auto& a, const auto& b) {
      return a.first->source().begin < b.first->source().begin;
    });
    for (const auto& [pKey, pNode] : entries) take(*pKey, *pNode);
    // Moves the result out, so a reader is good for one read.
    return std::move(m_arguments);
  }

 private:
  [[noreturn]] void fail(std::size_t nLine, const std::string& sFault) const {
    // The line goes into both the message and the exception; faults that belong to no line are
    // thrown with 0 instead.
    throw ConfigError(m_file.string() + " line " + std::to_string(nLine) + ": " + sFault, nLine);
  }

  toml::table parse() const {
    // A folder opens as a stream too, and reads as an empty file; it must not pass for one.
    std::error_code ignored;
    std::ifstream stream(m_file, std::ios::binary);
    // A failed file query also counts as not regular, so it ends in the same error, as do pipes
    // and devices.
    if (!stream || !std::filesystem::is_regular_file(m_file, ignored)) {
      throw ConfigError("cannot read the configuration file " + m_file.string(), 0);
    }
    std::ostringstream content;
    content << stream.rdbuf();
    try {
      return toml::parse(content.str(), m_file.string());
    } catch (const toml::parse_error& error) {
      const toml::source_position begin = error.source().begin;
      fail(begin.line, "not valid TOML (column " + std::to_string(begin.column) +
                           "): " + std::string(error.description()));
    }
  }

  void take(const toml::key& key, const toml::node& node) {
    const std::size_t nLine = key.source().begin.line;
    const std::string sKey(key.str());
    const auto known = std::ranges::find_if(
        m_keys, [&](const ConfigKey& candidate) { return candidate.key() == sKey; });
    // "config" is refused even if the host lists it among its keys, so one file cannot pull in
    // another. The test for end comes before anything reads through known.
    if (sKey == kConfigOption.substr(2) || known == m_keys.end()) {
      fail(nLine, "unknown key \"" + sKey + "\"");
    }
    if (known->value == ConfigValue::Refused) {
      fail(nLine, "the key \"" + sKey + "\" is not taken: " + std::string(known->sWhy));
    }
    // Does not return, because fail throws. The conversions below rely on that: as_boolean,
    // as_integer and as_string give null for a node of another type.
    auto wrongType = [&](const toml::node& value) {
      fail(value.source().begin.line, "the key \"" + sKey + "\" wants " +
                                          std::string(wantedName(known->value)) + ", not " +
                                          std::string(typeName(value)));
    };
    const std::string sOption(known->sOption);
    switch (known->value) {
      case ConfigValue::Flag:
        if (!node.is_boolean()) wrongType(node);
        // A flag has no negative form here: true adds the bare option, while false is checked for
        // its type and then adds nothing.
        if (node.as_boolean()->get()) add(nLine, {sOption});
        break;
      case ConfigValue::Number:
        if (!node.is_integer()) wrongType(node);
        add(nLine, {sOption, std::to_string(node.as_integer()->get())});
        break;
      case ConfigValue::TextList:
        if (const toml::array* pArray = node.as_array()) {
          for (const toml::node& item : *pArray) {
            if (!item.is_string()) wrongType(item);
            // The option is repeated for each item, so ["a", "b"] becomes four arguments. Each
            // pair is traced to its item's own line, which matters when an array spans several. An
            // empty array adds nothing.
            add(item.source().begin.line, {sOption, item.as_string()->get()});
          }
          break;
        }
        // A list key may also be given as one plain string, which is then handled like any other
        // text.
        [[fallthrough]];
      default:
        if (!node.is_string()) wrongType(node);
        add(nLine, {sOption, resolved(known->value, node.as_string()->get())});
    }
  }

  std::string resolved(ConfigValue value, const std::string& sValue) const {
    const std::filesystem::path path(sValue);
    // An empty value must stay empty: joined to a folder, it would turn into the path of that
    // folder.
    if (sValue.empty() || path.is_absolute()) return sValue;
    // With a credentials directory of /run/cred, the secret "pw" becomes /run/cred/pw. Without
    // one, it is looked for beside the configuration file like any other path.
    if (value == ConfigValue::SecretFile && m_pCredentials) {
      return (std::filesystem::path(m_pCredentials) / path).string();
    }
    if (value == ConfigValue::Path || value == ConfigValue::SecretFile) {
      // In a file in /etc/host, "../keys/a" becomes /etc/keys/a. The normalizing works on the text
      // alone and does not follow symbolic links.
      return (m_folder / path).lexically_normal().string();
    }
    return sValue;
  }

  // Keeps args and origins the same length: an option and its value each get an entry, both with
  // the same origin.
  void add(std::size_t nLine, std::initializer_list<std::string> args) {
    for (const std::string& sArg : args) {
      m_arguments.args.push_back(sArg);
      m_arguments.origins.push_back(m_file.string() + " line " + std::to_string(nLine));
    }
  }

  // This and m_keys are references to the caller's objects, so a reader must not outlive them;
  // readConfigFile uses it as a temporary within one call.
  const std::filesystem::path& m_file;
  const std::filesystem::path m_folder;
  const std::vector<ConfigKey>& m_keys;
  const char* m_pCredentials;
  ConfigArguments m_arguments;
};

}  // namespace

ConfigArguments readConfigFile(const std::filesystem::path& file,
                               const std::vector<ConfigKey>& keys,
                               const char* pCredentialsDirectory) {
  return FileReader(file, keys, pCredentialsDirectory).read();
}

ConfigArguments argumentsWithConfigFile(const std::vector<std::string>& commandLine,
                                        const std::vector<ConfigKey>& keys,
                                        const char* pCredentialsDirectory) {
  std::optional<std::filesystem::path> file;
  ConfigArguments own;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] != kConfigOption) {
      own.args.push_back(commandLine[i]);
      // An empty origin marks an argument typed on the command line.
      own.origins.emplace_back();
      continue;
    }
    if (i + 1 >= commandLine.size()) throw ConfigError("--config needs a file", 0);
    if (file) throw ConfigError("--config is given twice; a host reads one file", 0);
    // Steps over the file name as well, so it does not end up among the host's own arguments.
    file = commandLine[++i];
  }
  if (!file) return own;
  ConfigArguments all = readConfigFile(*file, keys, pCredentialsDirectory);
  // The command line goes last, so that an option parser in which the later value wins lets it
  // override the file. Both lists are joined in the same order to keep their indexes matching.
  all.args.insert(all.args.end(), own.args.begin(), own.args.end());
  all.origins.insert(all.origins.end(), own.origins.begin(), own.origins.end());
  return all;
}

std::string configOptionUsage() {
  return "  --config FILE            read options from FILE (TOML: each key an option without its\n"
         "                           \"--\"; the command line overrides it)\n";
}

}  // namespace velmora::hosts
