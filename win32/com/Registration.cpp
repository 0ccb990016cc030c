// Self-registration: DllRegisterServer and DllUnregisterServer write and remove the ProgID,
// the class with its InprocServer32 (apartment threaded) and the type library under
// HKEY_CLASSES_ROOT; DllInstall with the command line "user" does the same under the current
// user's HKCU\Software\Classes, for people without administrator rights
// ("regsvr32 /n /i:user Velmora.dll").
//
// The 32-bit and the 64-bit DLL register the same class. The class and interface keys live in
// each bitness' own view of the registry, while the ProgID and the type library are shared
// between the views, so removing one DLL keeps those while the other is registered.
#include <string>
#include <vector>

#include "plugin/Identity.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
// SELFREG_E_CLASS, SELFREG_E_TYPELIB
#include <olectl.h>
#include "win32/com/ComObject.h"
#include "win32/com/Server.h"

namespace velmora::win32::com {
namespace {

const std::wstring kProgId = wide(plugin::kProgId);
const std::wstring kTypeLibVersion = wide(plugin::kTypeLibraryVersion);
// The type library marshaler of oleaut32 stands in as proxy and stub for automation interfaces.
constexpr wchar_t kAutomationProxy[] = L"{00020424-0000-0000-C000-000000000046}";
#ifdef _WIN64
constexpr wchar_t kPlatform[] = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr wchar_t kPlatform[] = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

std::wstring guidText(REFGUID guid) {
  wchar_t sText[40] = {};
  ::StringFromGUID2(guid, sText, 40);
  return sText;
}

struct Value {
  std::wstring sKey;
  std::wstring sName;  // empty: the key's default value
  std::wstring sData;
};

std::wstring classKey() {
  return L"CLSID\\" + guidText(CLSID_Velmora);
}
std::wstring typeLibKey() {
  return L"TypeLib\\" + guidText(LIBID_Project1);
}
std::wstring interfaceKey() {
  return L"Interface\\" + guidText(IID__Velmora);
}

std::vector<Value> registrationValues(const std::wstring& sPath) {
  const std::wstring sFolder = sPath.substr(0, sPath.find_last_of(L'\\'));
  const std::wstring sClass = classKey();
  const std::wstring sTypeLib = typeLibKey() + L"\\" + kTypeLibVersion;
  const std::wstring sInterface = interfaceKey();
  const std::wstring sLibId = guidText(LIBID_Project1);
  return {
      {kProgId, L"", kProgId},
      {kProgId + L"\\Clsid", L"", guidText(CLSID_Velmora)},
      {sClass, L"", kProgId},
      {sClass + L"\\InprocServer32", L"", sPath},
      {sClass + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {sClass + L"\\ProgID", L"", kProgId},
      {sClass + L"\\VERSION", L"", kTypeLibVersion},
      {sClass + L"\\TypeLib", L"", sLibId},
      {sClass + L"\\Programmable", L"", L""},
      {sTypeLib, L"", wide(plugin::kTypeLibraryName)},
      {sTypeLib + L"\\FLAGS", L"", L"0"},
      {sTypeLib + L"\\HELPDIR", L"", sFolder},
      {sTypeLib + L"\\0\\" + kPlatform, L"", sPath},
      {sInterface, L"", L"_Velmora"},
      {sInterface + L"\\ProxyStubClsid", L"", kAutomationProxy},
      {sInterface + L"\\ProxyStubClsid32", L"", kAutomationProxy},
      {sInterface + L"\\TypeLib", L"", sLibId},
      {sInterface + L"\\TypeLib", L"Version", kTypeLibVersion},
  };
}

HRESULT registerUnder(HKEY root) {
  const std::wstring sPath = serverPath();
  if (sPath.empty()) return SELFREG_E_CLASS;
  // A DLL whose type library cannot be read would register a class nobody can call.
  ComPtr<ITypeLib> library;
  if (FAILED(::LoadTypeLibEx(sPath.c_str(), REGKIND_NONE, library.put()))) return SELFREG_E_TYPELIB;
  for (const Value& value : registrationValues(sPath)) {
    RegistryKey key;
    LSTATUS nStatus = ::RegCreateKeyExW(root, value.sKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                        nullptr, key.put(), nullptr);
    if (nStatus == ERROR_SUCCESS) {
      nStatus = ::RegSetValueExW(key.get(), value.sName.empty() ? nullptr : value.sName.c_str(), 0,
                                 REG_SZ, reinterpret_cast<const BYTE*>(value.sData.c_str()),
                                 static_cast<DWORD>((value.sData.size() + 1) * sizeof(wchar_t)));
    }
    if (nStatus != ERROR_SUCCESS) return HRESULT_FROM_WIN32(nStatus);
  }
  return S_OK;
}

// True when the other bitness' view names a server for the class. Wine mirrors a class key
// into the other view without its values, so the server path is what counts, not the key.
bool registeredInOtherView(HKEY root) {
  RegistryKey key;
  const std::wstring sKey = classKey() + L"\\InprocServer32";
  if (::RegOpenKeyExW(root, sKey.c_str(), 0, KEY_QUERY_VALUE | kOtherView, key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD nType = 0;
  DWORD nBytes = 0;
  return ::RegQueryValueExW(key.get(), nullptr, nullptr, &nType, nullptr, &nBytes) ==
             ERROR_SUCCESS &&
         nType == REG_SZ && nBytes > sizeof(wchar_t);
}

LSTATUS deleteTree(HKEY root, const std::wstring& sKey) {
  const LSTATUS nStatus = ::RegDeleteTreeW(root, sKey.c_str());
  if (nStatus == ERROR_SUCCESS || nStatus == ERROR_FILE_NOT_FOUND) {
    ::RegDeleteKeyW(root, sKey.c_str());  // RegDeleteTreeW leaves the key itself
    return ERROR_SUCCESS;
  }
  return nStatus;
}

HRESULT unregisterUnder(HKEY root) {
  // The class and the interface keys are this bitness' own; so is the type library's entry
  // for this platform.
  for (const std::wstring& sKey : {classKey(), interfaceKey(),
                                   typeLibKey() + L"\\" + kTypeLibVersion + L"\\0\\" + kPlatform}) {
    const LSTATUS nStatus = deleteTree(root, sKey);
    if (nStatus != ERROR_SUCCESS) return HRESULT_FROM_WIN32(nStatus);
  }
  // The shared keys go once neither bitness has the class registered.
  if (registeredInOtherView(root)) return S_OK;
  for (const std::wstring& sKey : {kProgId, typeLibKey()}) {
    const LSTATUS nStatus = deleteTree(root, sKey);
    if (nStatus != ERROR_SUCCESS) return HRESULT_FROM_WIN32(nStatus);
  }
  return S_OK;
}

// HKEY_CURRENT_USER\Software\Classes: where a user's own classes live.
RegistryKey userClasses() {
  RegistryKey key;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                    nullptr, key.put(), nullptr);
  return key;
}

}  // namespace
}  // namespace velmora::win32::com

using namespace velmora::win32::com;

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  return registerUnder(HKEY_CLASSES_ROOT);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return unregisterUnder(HKEY_CLASSES_ROOT);
}

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, PCWSTR pszCmdLine) {
  if (!pszCmdLine || ::lstrcmpiW(pszCmdLine, L"user") != 0) return E_INVALIDARG;
  const velmora::win32::RegistryKey root = userClasses();
  if (!root) return E_ACCESSDENIED;
  return bInstall ? registerUnder(root.get()) : unregisterUnder(root.get());
}
