// The DLL's entry points for COM: DllMain, the class factory behind DllGetClassObject, and
// DllCanUnloadNow. Registration is in Registration.cpp.
#include "win32/com/Server.h"

#include <string>

#include "win32/com/ComObject.h"

namespace velmora::win32::com {
namespace {

HMODULE g_module = nullptr;
volatile LONG g_nObjects = 0;
volatile LONG g_nLocks = 0;

CriticalSection& typeInfoLock() {
  static CriticalSection section;
  return section;
}
ITypeInfo* g_pTypeInfo = nullptr;  // guarded by typeInfoLock(); one reference held

ComPtr<ITypeInfo> loadTypeInfo() {
  ComPtr<ITypeLib> library;
  if (FAILED(::LoadTypeLibEx(serverPath().c_str(), REGKIND_NONE, library.put()))) return {};
  ComPtr<ITypeInfo> info;
  if (FAILED(library->GetTypeInfoOfGuid(IID__Velmora, info.put()))) return {};
  // A dual interface's type information is its dispatch half; DispInvoke calls through the
  // function table, which is the half that GetRefTypeOfImplType(-1) leads to.
  TYPEATTR* pAttributes = nullptr;
  if (FAILED(info->GetTypeAttr(&pAttributes))) return {};
  const TYPEKIND kind = pAttributes->typekind;
  info->ReleaseTypeAttr(pAttributes);
  if (kind != TKIND_DISPATCH) return info;
  HREFTYPE reference = 0;
  ComPtr<ITypeInfo> functionTable;
  if (FAILED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference)) ||
      FAILED(info->GetRefTypeInfo(reference, functionTable.put()))) {
    return {};
  }
  return functionTable;
}

class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppObject) override {
    if (!ppObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppObject = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppObject = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static: its references keep the server loaded the way a lock does.
  ULONG STDMETHODCALLTYPE AddRef() override {
    lockServer(true);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    lockServer(false);
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pOuter, REFIID riid,
                                           void** ppObject) override {
    if (!ppObject) return E_POINTER;
    *ppObject = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    return createVelmoraObject(riid, ppObject);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL bLock) override {
    lockServer(bLock != FALSE);
    return S_OK;
  }
};

ClassFactory g_factory;

}  // namespace

HMODULE serverModule() {
  return g_module;
}

std::wstring serverPath() {
  std::wstring sPath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD nLength =
        ::GetModuleFileNameW(g_module, sPath.data(), static_cast<DWORD>(sPath.size()));
    if (nLength == 0) return {};
    if (nLength < sPath.size()) {
      sPath.resize(nLength);
      return sPath;
    }
    sPath.resize(sPath.size() * 2);
  }
}

void objectCreated() {
  ::InterlockedIncrement(&g_nObjects);
}

void objectDestroyed() {
  if (::InterlockedDecrement(&g_nObjects) != 0) return;
  // The last object is gone: let the type information go too, so that nothing of the DLL's
  // is held once it may be unloaded.
  ScopedLock lock(typeInfoLock());
  if (g_nObjects == 0 && g_pTypeInfo) std::exchange(g_pTypeInfo, nullptr)->Release();
}

void lockServer(bool bLock) {
  if (bLock) {
    ::InterlockedIncrement(&g_nLocks);
  } else {
    ::InterlockedDecrement(&g_nLocks);
  }
}

bool canUnload() {
  return g_nObjects == 0 && g_nLocks == 0;
}

ComPtr<ITypeInfo> velmoraTypeInfo() {
  ScopedLock lock(typeInfoLock());
  if (!g_pTypeInfo) g_pTypeInfo = loadTypeInfo().detach();
  return ComPtr<ITypeInfo>::share(g_pTypeInfo);
}

}  // namespace velmora::win32::com

using namespace velmora::win32::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD nReason, LPVOID) {
  if (nReason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppObject) {
  if (!ppObject) return E_POINTER;
  *ppObject = nullptr;
  if (clsid != CLSID_Velmora) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppObject);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return canUnload() ? S_OK : S_FALSE;
}
