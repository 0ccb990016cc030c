// What the fuzz targets stand on: one real share tree per process, made on first use and
// removed at exit, holding a shared root, a private folder beside it and symbolic links that
// lead out of the root in every way a writer of the share could plant them; the plug-in's own
// folder; quiet services (notices counted, a clock that moves, a window that stores where it
// stands); and the checks every target makes. A failed check aborts, so libFuzzer keeps the
// input that broke it.
#pragma once

#include <memory>
#include <string>

#include "platform/NativePlatform.h"
#include "plugin/Automation.h"

namespace velmora::fuzz {

class FuzzShare {
 public:
  static FuzzShare& instance();

  const platform::NativeOptions& options() const { return m_options; }
  /// The shared root, E:\Shared, and its cut form.
  const Text& root() const { return m_sRoot; }
  const Text& ownFolder() const { return m_sOwnFolder; }

  /// Fresh services for one plug-in object.
  std::shared_ptr<platform::Services> makeServices() const;
  /// A fresh plug-in object behind the by-name boundary.
  std::unique_ptr<plugin::AutomationObject> makeObject() const;
  /// Puts back the settings file naming the shared root.
  void resetSettings() const;
  void writeSettings(const std::string& sBytes) const;
  std::string readListingFile() const;

  /// True when the DOS path, with every link resolved, lies inside the shared root's tree.
  bool resolvesInsideRoot(const Text& sDosPath) const;

 private:
  FuzzShare();
  ~FuzzShare();
  void build();

  std::string m_sBase;
  std::string m_sRealRoot;
  platform::NativeOptions m_options;
  Text m_sRoot;
  Text m_sOwnFolder;
};

/// Aborts with a message when bHolds is false.
void require(bool bHolds, const char* sWhat, TextView sDetail = {});

/// True when the text names something of the private side: the names there are chosen so
/// that nothing inside the root carries them.
bool mentionsPrivateSide(TextView sText);

/// "hh:nn:ss" with a 24-hour hour.
bool isTimeOfDay(TextView sText);

}  // namespace velmora::fuzz
