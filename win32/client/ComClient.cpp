/*
 * Calls automation objects by name and turns each outcome into a CallResult. An argument travels
 * from Variant to an owned VARIANT, is coerced to the type the server's type information gives,
 * and goes to Invoke by reference; afterwards the VARIANT is read back and the caller's Variant is
 * replaced if the server changed it. Objects come either from COM's own activation or straight
 * from a DLL's class factory, in which case the DLL is kept with the object. The calling thread
 * needs COM initialized first, which ComApartment does, and objects must be gone before that
 * apartment is.
 */
#include "win32/client/ComClient.h"

#include <map>

#include "platform/Error.h"
#include "win32/Resources.h"
#include "win32/WideText.h"

namespace velmora::win32 {
namespace {

using plugin::CallResult;
using plugin::Variant;

/// The host's objects are identities the plug-in holds and never calls (plugin::ObjectRef). To
/// pass one through IDispatch it needs an automation object: this one answers nothing but
/// IUnknown, and stands for its identity for as long as the client lives.
class IdentityObject final : public IDispatch {
 public:
  explicit IdentityObject(const void* pIdentity) : m_pIdentity(pIdentity) {}
  const void* identity() const { return m_pIdentity; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppObject) override {
    if (!ppObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppObject = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&m_nReferences));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local because the member is gone once delete has run.
    const LONG nLeft = ::InterlockedDecrement(&m_nReferences);
    if (nLeft == 0) delete this;
    return static_cast<ULONG>(nLeft);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pnCount) override {
    // A count of 0 tells a server that there is no type information to ask for, in line with
    // GetTypeInfo's E_NOTIMPL.
    if (pnCount) *pnCount = 0;
    return pnCount ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Private, so that an instance can't live on the stack or be deleted from outside; Release is
  // what ends it.
  ~IdentityObject() = default;
  // Starts at 1 for the creator, whose reference standInFor hands to its ComPtr without a further
  // AddRef.
  LONG m_nReferences = 1;
  const void* m_pIdentity;
};

// Builds an Error just for its code and description, so a failure returned here reads the same as
// one thrown and caught in ComObject::invoke.
CallResult failure(ErrorNumber number, TextView sDetail = {}) {
  const Error error(number, sDetail);
  return CallResult{false, Variant(), error.code(), error.description()};
}

// A failed Invoke as the classic error a by-name caller sees for it.
CallResult failureOf(HRESULT hr, TextView sName) {
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
      return failure(ErrorNumber::NotSupported, sName);
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
      return failure(ErrorNumber::WrongArgumentCount, sName);
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
    case DISP_E_OVERFLOW:
      return failure(ErrorNumber::TypeMismatch);
    case E_OUTOFMEMORY:
      return failure(ErrorNumber::OutOfMemory);
    default:
      // Other codes pass through as signed numbers: E_FAIL, 0x80004005, is reported as
      // -2147467259.
      return CallResult{false, Variant(), static_cast<std::int32_t>(hr), u"Automation error"};
  }
}

CallResult failureOf(EXCEPINFO& exception) {
  // A server may postpone filling the structure; this callback has to run before any string or
  // code is read.
  if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
  // After Invoke the strings belong to the caller. Each moves into a Bstr and its field is nulled,
  // so it has one owner; source and help file are taken over for that reason alone and are not
  // reported.
  const Bstr sDescription(std::exchange(exception.bstrDescription, nullptr));
  const Bstr sSource(std::exchange(exception.bstrSource, nullptr));
  const Bstr sHelpFile(std::exchange(exception.bstrHelpFile, nullptr));
  // A server fills either scode or wCode. The low word is the classic number: 0x800A01B6 & 0xFFFF
  // is 0x1B6, or 438.
  const std::int32_t nNumber = exception.scode != 0
                                   ? static_cast<std::int32_t>(exception.scode & 0xFFFF)
                                   : static_cast<std::int32_t>(exception.wCode);
  return CallResult{false, Variant(), nNumber, textOf(sDescription.get())};
}

/// True when a by-reference argument still holds what the caller passed, allowing for the
/// coercion the server's parameter type made of it (Empty read as "" or 0, True as -1).
bool unchanged(const Variant& before, const Variant& after) {
  if (before == after) return true;
  using Kind = Variant::Kind;
  // The test works on values alone: a server that deliberately writes "" into an Empty argument
  // looks like plain coercion, and the caller keeps Empty. Integer 5 read back as "5" is
  // unchanged, as "6" it is a change.
  switch (before.kind()) {
    case Kind::Empty:
      return (after.kind() == Kind::Text && after.text().empty()) ||
             (after.kind() == Kind::Integer && after.integer() == 0) ||
             (after.kind() == Kind::Boolean && !after.boolean());
    case Kind::Integer:
      return after.kind() == Kind::Text && after.text() == decimal(before.integer());
    case Kind::Boolean:
      return after.kind() == Kind::Integer && after.integer() == (before.boolean() ? -1 : 0);
    default:
      return false;
  }
}

class ComObject final : public plugin::AutomationObject {
 public:
  explicit ComObject(ComPtr<IDispatch> object) : m_object(std::move(object)) {}
  ~ComObject() override = default;

  CallResult invoke(TextView sName, std::vector<Variant>& args) override {
    try {
      return call(sName, args);
    } catch (const Error& error) {
      return CallResult{false, Variant(), error.code(), error.description()};
    }
  }

 private:
  CallResult call(TextView sName, std::vector<Variant>& args);
  /// The types of an operation's arguments, by reference or not; empty when the object does
  /// not describe it.
  std::vector<VARTYPE> parameterTypes(DISPID nId);
  // Expects an initialized VARIANT, since an Empty argument leaves it as it is.
  void setNatural(VARIANT& value, const Variant& arg);
  // The reference points into value and owns nothing, so value must neither move nor be cleared
  // before Invoke returns.
  static void referTo(VARIANT& reference, VARIANT& value);
  // Returns a borrowed pointer; the map keeps the reference, and whoever stores the pointer in a
  // VARIANT must add its own.
  IDispatch* standInFor(plugin::ObjectRef object);
  Variant valueOf(const VARIANT& value) const;

  ComPtr<IDispatch> m_object;
  ComPtr<ITypeInfo> m_typeInfo;
  // Keyed by identity, so the same host object reaches the server as the same pointer in every
  // call. Entries stay until this ComObject is destroyed.
  std::map<const void*, ComPtr<IDispatch>> m_standIns;
};

IDispatch* ComObject::standInFor(plugin::ObjectRef object) {
  // No identity means a null pointer, which the server sees as Nothing.
  if (!object.pIdentity) return nullptr;
  ComPtr<IDispatch>& standIn = m_standIns[object.pIdentity];
  if (!standIn) standIn = ComPtr<IDispatch>::adopt(new IdentityObject(object.pIdentity));
  return standIn.get();
}

Variant ComObject::valueOf(const VARIANT& value) const {
  const VARIANT* p = &value;
  // Looks through a single level of reference to a VARIANT; other by-reference types fall to the
  // conversion below.
  if (V_VT(p) == (VT_BYREF | VT_VARIANT)) p = V_VARIANTREF(p);
  switch (V_VT(p)) {
    case VT_EMPTY:
      return Variant();
    case VT_BSTR:
      return Variant(textOf(V_BSTR(p)));
    case VT_BOOL:
      return Variant(V_BOOL(p) != VARIANT_FALSE);
    case VT_I4:
      return Variant(static_cast<std::int32_t>(V_I4(p)));
    case VT_I2:
      return Variant(static_cast<std::int32_t>(V_I2(p)));
    case VT_DISPATCH:
      for (const auto& entry : m_standIns) {
        if (entry.second.get() == V_DISPATCH(p)) return Variant(plugin::ObjectRef{entry.first});
      }
      return Variant(plugin::ObjectRef{V_DISPATCH(p)});
    default: {
      // Types without a case become their text, so a VT_R8 of 1.5 does not stay a number. What
      // can't be converted raises TypeMismatch.
      VARIANT text;
      ::VariantInit(&text);
      if (FAILED(::VariantChangeType(&text, const_cast<VARIANT*>(p), 0, VT_BSTR)))
        throw Error(ErrorNumber::TypeMismatch);
      Variant result(textOf(V_BSTR(&text)));
      ::VariantClear(&text);
      return result;
    }
  }
}

std::vector<VARTYPE> ComObject::parameterTypes(DISPID nId) {
  std::vector<VARTYPE> types;
  if (!m_typeInfo) {
    UINT nCount = 0;
    if (FAILED(m_object->GetTypeInfoCount(&nCount)) || nCount == 0 ||
        FAILED(m_object->GetTypeInfo(0, LOCALE_USER_DEFAULT, m_typeInfo.put()))) {
      return types;
    }
  }
  TYPEATTR* pAttributes = nullptr;
  if (FAILED(m_typeInfo->GetTypeAttr(&pAttributes))) return types;
  // Copied out because the attributes are given back before the loop.
  const WORD nFunctions = pAttributes->cFuncs;
  m_typeInfo->ReleaseTypeAttr(pAttributes);
  for (UINT i = 0; i < nFunctions; ++i) {
    FUNCDESC* pFunction = nullptr;
    if (FAILED(m_typeInfo->GetFuncDesc(i, &pFunction))) continue;
    if (pFunction->memid == nId) {
      for (SHORT k = 0; k < pFunction->cParams; ++k) {
        const ELEMDESC& param = pFunction->lprgelemdescParam[k];
        if (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL)
          continue;  // the result, not an argument
        const TYPEDESC& type = param.tdesc;
        // One pointer level is removed, so a BSTR and a BSTR* parameter both yield VT_BSTR; call
        // passes both by reference anyway.
        types.push_back(type.vt == VT_PTR ? type.lptdesc->vt : type.vt);
      }
    }
    m_typeInfo->ReleaseFuncDesc(pFunction);
    // A match without parameters doesn't end the search, as another description may share the id.
    // An empty list thus means either no description or no parameters.
    if (!types.empty()) break;
  }
  return types;
}

CallResult ComObject::call(TextView sName, std::vector<Variant>& args) {
  // GetIDsOfNames takes a non-const string, hence a writable copy of the name.
  std::wstring sWideName = wide(sName);
  LPOLESTR names[] = {sWideName.data()};
  DISPID nId = 0;
  HRESULT hr = m_object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &nId);
  // Whatever code the lookup failed with, the caller sees NotSupported with the name as detail.
  if (FAILED(hr)) return failureOf(DISP_E_UNKNOWNNAME, sName);

  // Every argument goes by reference to a VARIANT of ours, as a host passes its variables;
  // the server's in parameters read them, its in/out parameters write into them. Where the
  // object describes the operation, each value is first coerced to its parameter's type the
  // way automation coerces (Empty to "" or 0, a Boolean to -1 or 0, a number to its text):
  // a by-reference argument must have the parameter's exact type.
  const std::size_t nArgs = args.size();
  std::vector<VARTYPE> types = parameterTypes(nId);
  // With a differing count no type can be matched to its argument, so all go in their natural
  // types and the server judges the count itself.
  if (types.size() != nArgs) types.assign(nArgs, VT_VARIANT);
  // The references point at these elements, so the vector must not be resized after the loop below
  // has begun.
  std::vector<VARIANT> values(nArgs);
  std::vector<VARIANT> references(nArgs);
  // Frees strings and object references on every way out, including a coercion failure halfway.
  // The references need no clearing, as they own nothing.
  struct Cleanup {
    std::vector<VARIANT>& values;
    ~Cleanup() {
      for (VARIANT& value : values) ::VariantClear(&value);
    }
  } cleanup{values};
  for (VARIANT& value : values) ::VariantInit(&value);
  for (std::size_t i = 0; i < nArgs; ++i) {
    VARIANT& value = values[i];
    setNatural(value, args[i]);
    const VARTYPE nType = types[i];
    if (nType == VT_DISPATCH && V_VT(&value) == VT_EMPTY) {
      V_VT(&value) = VT_DISPATCH;  // Empty is Nothing
      V_DISPATCH(&value) = nullptr;
    } else if (nType != VT_VARIANT && nType != V_VT(&value) &&
               FAILED(::VariantChangeType(&value, &value, 0, nType))) {
      // Returns before Invoke, so the server has not run and the caller's arguments are untouched.
      return failure(ErrorNumber::TypeMismatch);
    }
    // With three arguments, args[0] goes to references[2] and args[2] to references[0].
    referTo(references[nArgs - 1 - i], value);  // Invoke takes arguments last first
  }

  DISPPARAMS params{references.data(), nullptr, static_cast<UINT>(nArgs), 0};
  VARIANT result;
  ::VariantInit(&result);
  EXCEPINFO exception{};
  UINT nArgError = 0;
  hr = m_object->Invoke(nId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                        &exception, &nArgError);

  // What the server wrote stands, also when the call failed after writing.
  for (std::size_t i = 0; i < nArgs; ++i) {
    // An object argument keeps the caller's identity, whatever the server left in its slot.
    if (args[i].kind() == Variant::Kind::Object) continue;
    const Variant after = valueOf(values[i]);
    // Integer 5 passed to a string parameter comes back as "5" and stays Integer 5; if the server
    // wrote "7", the argument becomes Text "7".
    if (!unchanged(args[i], after)) args[i] = after;
  }
  // Tested ahead of the other failures because the number and description are in the EXCEPINFO,
  // not in hr.
  if (hr == DISP_E_EXCEPTION) {
    ::VariantClear(&result);
    return failureOf(exception);
  }
  if (FAILED(hr)) return failureOf(hr, sName);
  CallResult success;
  // The text is copied out before VariantClear frees the BSTR.
  success.result = valueOf(result);
  ::VariantClear(&result);
  return success;
}

void ComObject::setNatural(VARIANT& value, const Variant& arg) {
  switch (arg.kind()) {
    case Variant::Kind::Empty:
      break;
    case Variant::Kind::Text:
      // The string is set before the type tag: if allocBstr throws, the VARIANT is still VT_EMPTY
      // and the cleanup has nothing to free.
      V_BSTR(&value) = allocBstr(arg.text());
      V_VT(&value) = VT_BSTR;
      break;
    case Variant::Kind::Integer:
      V_VT(&value) = VT_I4;
      V_I4(&value) = arg.integer();
      break;
    case Variant::Kind::Boolean:
      V_VT(&value) = VT_BOOL;
      V_BOOL(&value) = arg.boolean() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case Variant::Kind::Object:
      V_VT(&value) = VT_DISPATCH;
      V_DISPATCH(&value) = standInFor(arg.object());
      // VariantClear will release this pointer, so the VARIANT needs a reference besides the
      // map's.
      if (V_DISPATCH(&value)) V_DISPATCH(&value)->AddRef();
      break;
  }
}

void ComObject::referTo(VARIANT& reference, VARIANT& value) {
  ::VariantInit(&reference);
  switch (V_VT(&value)) {
    // The server writes straight into the owned VARIANT's field, so a string it puts there is the
    // one read back and later freed.
    case VT_BSTR:
      V_BSTRREF(&reference) = &V_BSTR(&value);
      break;
    case VT_I4:
      V_I4REF(&reference) = &V_I4(&value);
      break;
    case VT_BOOL:
      V_BOOLREF(&reference) = &V_BOOL(&value);
      break;
    case VT_DISPATCH:
      V_DISPATCHREF(&reference) = &V_DISPATCH(&value);
      break;
    default:
      // Empty and the remaining types go as a reference to the whole VARIANT, which lets the
      // server store a value of another type.
      V_VT(&reference) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&reference) = &value;
      return;
  }
  V_VT(&reference) = VT_BYREF | V_VT(&value);
}

// A server DLL loaded by the client itself. It is freed only when it says it can be: a DLL
// whose objects or locks are still alive stays loaded, as COM keeps it.
class ServerModule {
 public:
  // With this flag the DLL's own dependencies are searched for from its folder, which requires a
  // full path. A failed load leaves the module null, to be checked through get().
  explicit ServerModule(const std::wstring& sPath)
      : m_module(::LoadLibraryExW(sPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
  ~ServerModule() {
    if (!m_module) return;
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    const auto canUnload = reinterpret_cast<CanUnload>(
        reinterpret_cast<void*>(::GetProcAddress(m_module, "DllCanUnloadNow")));
    // A DLL without this export, or one answering anything but S_OK, stays loaded after this
    // object is gone.
    if (canUnload && canUnload() == S_OK) ::FreeLibrary(m_module);
  }
  // A copy would free the same module twice.
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;
  HMODULE get() const { return m_module; }

 private:
  HMODULE m_module;
};

// An object together with the DLL that serves it: the object goes first.
class PrivatelyServedObject final : public plugin::AutomationObject {
 public:
  PrivatelyServedObject(std::unique_ptr<ServerModule> module, ComPtr<IDispatch> object)
      : m_module(std::move(module)), m_object(std::move(object)) {}
  CallResult invoke(TextView sName, std::vector<Variant>& args) override {
    return m_object.invoke(sName, args);
  }

 private:
  // Must stay declared before m_object: members are destroyed in reverse order, and releasing the
  // object runs code in this DLL.
  std::unique_ptr<ServerModule> m_module;
  ComObject m_object;
};

}  // namespace

ComApartment::ComApartment()
    : m_bInitialized(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  // S_FALSE, for a thread already initialized the same way, counts as success and needs its own
  // CoUninitialize; a failed call, as on a thread in another mode, must not be balanced.
  if (m_bInitialized) ::CoUninitialize();
}

std::unique_ptr<plugin::AutomationObject> createComObject(TextView sProgId) {
  CLSID clsid{};
  if (FAILED(::CLSIDFromProgID(wide(sProgId).c_str(), &clsid))) return nullptr;
  ComPtr<IDispatch> object;
  // Limited to in-process servers. A class that can't be created or lacks IDispatch gives null,
  // just like an unknown ProgID.
  if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                object.putVoid()))) {
    return nullptr;
  }
  return std::make_unique<ComObject>(std::move(object));
}

}  // namespace velmora::win32

namespace velmora::win32 {

std::unique_ptr<plugin::AutomationObject> createComObjectFrom(const std::wstring& sDllPath,
                                                              TextView sProgId) {
  CLSID clsid{};
  if (FAILED(::CLSIDFromProgID(wide(sProgId).c_str(), &clsid))) return nullptr;
  // Declared before the factory and the object, so an early return releases those first and then
  // lets the DLL go.
  auto module = std::make_unique<ServerModule>(sDllPath);
  if (!module->get()) return nullptr;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(::GetProcAddress(module->get(), "DllGetClassObject")));
  if (!getClassObject) return nullptr;
  ComPtr<IClassFactory> factory;
  if (FAILED(getClassObject(clsid, IID_IClassFactory, factory.putVoid()))) return nullptr;
  ComPtr<IDispatch> object;
  if (FAILED(factory->CreateInstance(nullptr, IID_IDispatch, object.putVoid()))) return nullptr;
  // From here on the object is all that this client holds of the DLL besides the module itself.
  factory.reset();
  return std::make_unique<PrivatelyServedObject>(std::move(module), std::move(object));
}

std::wstring registeredServerPath(TextView sProgId) {
  CLSID clsid{};
  if (FAILED(::CLSIDFromProgID(wide(sProgId).c_str(), &clsid))) return {};
  // A GUID in braces takes 38 characters and a NUL, so 39 of the 40 are used.
  wchar_t sClsid[40] = {};
  if (::StringFromGUID2(clsid, sClsid, 40) == 0) return {};
  const std::wstring sKey = std::wstring(L"CLSID\\") + sClsid + L"\\InprocServer32";
  wchar_t sPath[MAX_PATH * 2] = {};
  // In bytes, as the registry call expects: 520 characters of 2 bytes make 1040. A longer path
  // fails the call and gives the empty result.
  DWORD nSize = sizeof(sPath);
  // The null value name reads the key's default value, where COM keeps the server's path.
  if (::RegGetValueW(HKEY_CLASSES_ROOT, sKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, sPath,
                     &nSize) != ERROR_SUCCESS) {
    return {};
  }
  return sPath;
}

}  // namespace velmora::win32
