// What the COM driver tests stand on: a copy of Velmora.dll in a fresh folder of its own (the
// plug-in's own folder, where it writes its settings), registered with the regsvr32 of the
// test's own bitness, and the registry as a host would read it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Text.h"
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

inline constexpr wchar_t kClassKey[] = L"CLSID\\{92A92EEF-081D-4901-B51A-4A85E86F6869}";
inline constexpr wchar_t kTypeLibKey[] = L"TypeLib\\{AE4707C1-35F8-48B9-AD9D-6081A17C8233}";
inline constexpr wchar_t kInterfaceKey[] = L"Interface\\{10C132BC-8EEA-48C4-8996-5AE777D69DFC}";
inline constexpr wchar_t kProgIdKey[] = L"Project1.Velmora";

}  // namespace velmora::testing
