// What the COM driver tests stand on: a copy of Velmora.dll in a fresh folder of its own (the
// plug-in's own folder, where it writes its settings), registered with the regsvr32 of the
// test's own bitness, and the registry as a host would read it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Text.h"
#include "plugin/Identity.h"
#include "win32/WinApi.h"

namespace velmora::testing {

/// A folder with a copy of Velmora.dll, removed again with everything in it.
class ServerCopy {
 public:
  ServerCopy();
  ~ServerCopy();
  ServerCopy(const ServerCopy&) = delete;
  ServerCopy& operator=(const ServerCopy&) = delete;

  const std::wstring& folder() const { return m_sFolder; }
  std::wstring dll() const { return m_sFolder + L"\\Velmora.dll"; }
  /// Runs this bitness' regsvr32 with the switches (e.g. L"/s", L"/u /s", L"/n /i:user /s")
  /// on the copy; its exit code.
  DWORD regsvr32(const std::wstring& sSwitches) const;

 private:
  std::wstring m_sFolder;
};

/// A registry value as text; nothing when the key or the value is missing.
std::optional<std::wstring> registryValue(HKEY root, const std::wstring& sKey,
                                          const std::wstring& sName = {});
bool registryKeyExists(HKEY root, const std::wstring& sKey);

/// A whole file's bytes.
std::string fileBytes(const std::wstring& sPath);
void writeFileBytes(const std::wstring& sPath, const std::string& sBytes);
std::wstring wideOf(TextView sText);
Text textOf(const std::wstring& sText);

// The registry keys of the library's identity, relative to a classes root.
inline const std::wstring kClassKey = L"CLSID\\" + wideOf(plugin::kClassId);
inline const std::wstring kTypeLibKey = L"TypeLib\\" + wideOf(plugin::kTypeLibraryId);
inline const std::wstring kInterfaceKey = L"Interface\\" + wideOf(plugin::kInterfaceId);
inline const std::wstring kProgIdKey = wideOf(plugin::kProgId);

}  // namespace velmora::testing
