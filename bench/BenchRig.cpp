/*
 * Brings a plug-in object up to an open session over a generated tree, then passes benchmark
 * requests to it by operation name. Construction makes the tree, writes the settings, wraps the
 * native services and only then switches the object on. Failed calls and unhandled requests become
 * exceptions, so a benchmark does not time a broken reply.
 */
#include "bench/BenchRig.h"

#include <fstream>
#include <stdexcept>

#include "bench/BenchTree.h"
#include "platform/NativePlatform.h"
#include "platform/PathRules.h"
#include "plugin/Velmora.h"

namespace velmora::bench {
namespace {

constexpr TextView kContact = u"Bench";

void writeSettings(const std::filesystem::path& ownFolder, const Text& sRoot) {
  // Binary mode keeps the line ending as written; text mode on Windows would add a second carriage
  // return.
  std::ofstream out(ownFolder / "maxdir.txt", std::ios::binary | std::ios::trunc);
  out << toUtf8(platform::cutForm(sRoot)) << '|' << toUtf8(sRoot) << "\r\n";
  if (!out) throw std::runtime_error("cannot write the settings file");
}

}  // namespace

BenchRig::BenchRig(const std::filesystem::path& dataRoot, std::size_t nFiles)
    : m_tree(ensureTree(dataRoot, nFiles)), m_ownFolder(dataRoot / "own") {
  std::filesystem::create_directories(m_ownFolder);
  platform::NativeOptions options;
  options.driveFolders['B'] = utf8Of(dataRoot);
  options.sOwnFolder = platform::dosPathOf(options, utf8Of(m_ownFolder));
  writeSettings(m_ownFolder, platform::dosPathOf(options, utf8Of(m_tree)));

  // The rig keeps its own share of the services, since directoryPasses() reads their counter.
  m_services = std::make_shared<QuietServices>(platform::makeNativeServices(options));
  m_object = std::make_unique<plugin::PortableVelmora>(m_services);
  call(u"Initialize", {std::int32_t{1}, Text(u"bench@example.invalid"), plugin::ObjectRef{}});
  call(u"TurnOn", {});
  // rfind from position 0 tests the prefix alone, so whatever follows it may vary.
  if (notify(u"begin", u"!Begin session").rfind(u"Session begun at ", 0) != 0) {
    throw std::runtime_error("the session did not open");
  }
}

plugin::Variant BenchRig::call(TextView sName, std::vector<plugin::Variant> args) {
  plugin::CallResult result = m_object->invoke(sName, args);
  if (!result.bSucceeded)
    throw std::runtime_error("a call failed: " + toUtf8(result.sErrorDescription));
  return result.result;
}

Text BenchRig::notify(TextView sCode, TextView sText) {
  // The last argument starts empty and is read back after invoke as the reply, so the vector must
  // outlive the call.
  std::vector<plugin::Variant> args{Text(sCode), Text(sText), Text(kContact), plugin::ObjectRef{},
                                    Text()};
  const plugin::CallResult result = m_object->invoke(u"ReceiveNotify", args);
  if (!result.bSucceeded || !(result.result == plugin::Variant(true))) {
    throw std::runtime_error("a request was not handled");
  }
  return args[4].text();
}

const browse::SortedEntries& BenchRig::files() {
  return m_object->plugin().Form1().view().files();
}

const browse::SortedEntries& BenchRig::subdirectories() {
  return m_object->plugin().Form1().view().subdirectories();
}

}  // namespace velmora::bench
