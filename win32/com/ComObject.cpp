#include "win32/com/ComObject.h"

#include <cstdint>
#include <new>
#include <optional>
#include <tuple>

#include "platform/Error.h"
#include "platform/NativePlatform.h"
#include "plugin/Identity.h"
#include "plugin/Velmora.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/com/ScriptArguments.h"
#include "win32/com/Server.h"

namespace velmora::win32::com {
namespace {

// Errors name the library as their source.
const std::wstring kErrorSource = wide(plugin::kTypeLibraryName);

/// A failure of the current call, as Invoke hands it to a caller by name.
struct Failure {
  std::int32_t nNumber = 0;
  Text sDescription;
};

HRESULT hresultOf(std::int32_t nNumber) {
  return static_cast<HRESULT>(0x800A0000u | (static_cast<std::uint32_t>(nNumber) & 0xFFFFu));
}

// The error object that a caller through the function table reads with GetErrorInfo.
void setErrorInfo(const Text& sDescription) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(::CreateErrorInfo(create.put()))) return;
  create->SetGUID(IID__Velmora);
  create->SetSource(const_cast<LPOLESTR>(kErrorSource.c_str()));
  const std::wstring sWide = wide(sDescription);
  create->SetDescription(const_cast<LPOLESTR>(sWide.c_str()));
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.putVoid()))) {
    ::SetErrorInfo(0, info.get());
  }
}

/// An in/out text argument: the caller's value on the way in, written back only when the
/// operation changed it (so where it writes nothing the caller's value stands), also when
/// the operation fails after writing.
class TextInOut {
 public:
  explicit TextInOut(BSTR* pValue)
      : m_pValue(pValue), m_sValue(textOf(pValue ? *pValue : nullptr)) {
    if (!pValue) throw Error(ErrorNumber::InvalidArgument);
    m_sBefore = m_sValue;
  }
  ~TextInOut() {
    if (m_sValue == m_sBefore) return;
    const BSTR sNew = ::SysAllocStringLen(reinterpret_cast<const wchar_t*>(m_sValue.data()),
                                          static_cast<UINT>(m_sValue.size()));
    if (!sNew) return;  // out of memory while unwinding: the caller keeps its value
    ::SysFreeString(*m_pValue);
    *m_pValue = sNew;
  }
  TextInOut(const TextInOut&) = delete;
  TextInOut& operator=(const TextInOut&) = delete;
  Text& value() { return m_sValue; }

 private:
  BSTR* m_pValue;
  Text m_sValue;
  Text m_sBefore;
};

/// An in/out integer argument, written back like TextInOut.
class IntegerInOut {
 public:
  explicit IntegerInOut(LONG* pValue) : m_pValue(pValue) {
    if (!pValue) throw Error(ErrorNumber::InvalidArgument);
    m_nValue = m_nBefore = static_cast<std::int32_t>(*pValue);
  }
  ~IntegerInOut() {
    if (m_nValue != m_nBefore) *m_pValue = static_cast<LONG>(m_nValue);
  }
  IntegerInOut(const IntegerInOut&) = delete;
  IntegerInOut& operator=(const IntegerInOut&) = delete;
  std::int32_t& value() { return m_nValue; }

 private:
  LONG* m_pValue;
  std::int32_t m_nValue = 0;
  std::int32_t m_nBefore = 0;
};

/// A text or integer argument passed by value, and an object, as the plug-in takes them.
class TextIn {
 public:
  explicit TextIn(BSTR sValue) : m_sValue(textOf(sValue)) {}
  const Text& value() const { return m_sValue; }

 private:
  Text m_sValue;
};
class IntegerIn {
 public:
  explicit IntegerIn(LONG nValue) : m_nValue(static_cast<std::int32_t>(nValue)) {}
  std::int32_t value() const { return m_nValue; }

 private:
  std::int32_t m_nValue;
};
class ObjectIn {
 public:
  explicit ObjectIn(IDispatch* pObject) : m_object{pObject} {}
  const plugin::ObjectRef& value() const { return m_object; }

 private:
  plugin::ObjectRef m_object;
};

// What holds an argument of each type of the interface for the length of one call.
template <typename Com>
struct HolderOf;
template <>
struct HolderOf<BSTR> {
  using type = TextIn;
};
template <>
struct HolderOf<BSTR*> {
  using type = TextInOut;
};
template <>
struct HolderOf<LONG> {
  using type = IntegerIn;
};
template <>
struct HolderOf<LONG*> {
  using type = IntegerInOut;
};
template <>
struct HolderOf<IDispatch*> {
  using type = ObjectIn;
};

/// Calls a member of the plug-in with the interface's arguments: each is taken in the
/// plug-in's form, and an in/out argument that the member changed is written back before the
/// result is handed on.
template <typename R, typename... P, typename... Com>
R callPlugin(plugin::Velmora& velmora, R (plugin::Velmora::*member)(P...), Com... args) {
  std::tuple<typename HolderOf<Com>::type...> held{args...};
  return std::apply([&](auto&... holder) -> R { return (velmora.*member)(holder.value()...); },
                    held);
}

template <typename T>
T& result(T* pResult) {
  if (!pResult) throw Error(ErrorNumber::InvalidArgument);
  return *pResult;
}

void setResult(VARIANT_BOOL* pResult, bool bValue) {
  result(pResult) = bValue ? VARIANT_TRUE : VARIANT_FALSE;
}

void setResult(BSTR* pResult, const Text& sValue) {
  result(pResult) = allocBstr(sValue);
}

// A general value that holds text.
void setResult(VARIANT* pResult, const Text& sValue) {
  const BSTR sAnswer = allocBstr(sValue);
  VARIANT& answer = result(pResult);
  ::VariantInit(&answer);
  V_VT(&answer) = VT_BSTR;
  V_BSTR(&answer) = sAnswer;
}

// The interface's methods, spelled from plugin/Operations.def: each parameter kind is an
// interface type, numbered a0, a1, ... in order, and a result other than Nothing is one more
// parameter, pResult, at the end.
#define VELMORA_COM_InInteger LONG
#define VELMORA_COM_InText BSTR
#define VELMORA_COM_InObject IDispatch*
#define VELMORA_COM_RefInteger LONG*
#define VELMORA_COM_RefText BSTR*
#define VELMORA_COM_RESULT_Boolean VARIANT_BOOL*
#define VELMORA_COM_RESULT_Text BSTR*
#define VELMORA_COM_RESULT_Value VARIANT*

#define VELMORA_COM_COUNT(...) VELMORA_COM_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 5, 4, 3, 2, 1, 0)
#define VELMORA_COM_COUNT_(k0, k1, k2, k3, k4, n, ...) n
#define VELMORA_COM_JOIN(a, b) VELMORA_COM_JOIN_(a, b)
#define VELMORA_COM_JOIN_(a, b) a##b

#define VELMORA_COM_DECLARE(...) \
  VELMORA_COM_JOIN(VELMORA_COM_DECLARE_, VELMORA_COM_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define VELMORA_COM_DECLARE_0()
#define VELMORA_COM_DECLARE_1(k0) VELMORA_COM_##k0 a0
#define VELMORA_COM_DECLARE_2(k0, k1) VELMORA_COM_DECLARE_1(k0), VELMORA_COM_##k1 a1
#define VELMORA_COM_DECLARE_3(k0, k1, k2) VELMORA_COM_DECLARE_2(k0, k1), VELMORA_COM_##k2 a2
#define VELMORA_COM_DECLARE_4(k0, k1, k2, k3) VELMORA_COM_DECLARE_3(k0, k1, k2), VELMORA_COM_##k3 a3
#define VELMORA_COM_DECLARE_5(k0, k1, k2, k3, k4) \
  VELMORA_COM_DECLARE_4(k0, k1, k2, k3), VELMORA_COM_##k4 a4

#define VELMORA_COM_ARGUMENTS(...) \
  VELMORA_COM_JOIN(VELMORA_COM_ARGUMENTS_, VELMORA_COM_COUNT(__VA_ARGS__))
#define VELMORA_COM_ARGUMENTS_0
#define VELMORA_COM_ARGUMENTS_1 , a0
#define VELMORA_COM_ARGUMENTS_2 , a0, a1
#define VELMORA_COM_ARGUMENTS_3 , a0, a1, a2
#define VELMORA_COM_ARGUMENTS_4 , a0, a1, a2, a3
#define VELMORA_COM_ARGUMENTS_5 , a0, a1, a2, a3, a4

#define VELMORA_COM_METHOD_Nothing(Name, ...)                                                      \
  HRESULT STDMETHODCALLTYPE Name(VELMORA_COM_DECLARE(__VA_ARGS__)) override {                      \
    return guarded(                                                                                \
        [&] { callPlugin(m_plugin, &plugin::Velmora::Name VELMORA_COM_ARGUMENTS(__VA_ARGS__)); }); \
  }
#define VELMORA_COM_METHOD_WITH_RESULT(Name, Result, ...)                                         \
  HRESULT STDMETHODCALLTYPE Name(VELMORA_COM_DECLARE(__VA_ARGS__) __VA_OPT__(, )                  \
                                     VELMORA_COM_RESULT_##Result pResult) override {              \
    return guarded([&] {                                                                          \
      setResult(pResult,                                                                          \
                callPlugin(m_plugin, &plugin::Velmora::Name VELMORA_COM_ARGUMENTS(__VA_ARGS__))); \
    });                                                                                           \
  }
#define VELMORA_COM_METHOD_Boolean(Name, ...) \
  VELMORA_COM_METHOD_WITH_RESULT(Name, Boolean, __VA_ARGS__)
#define VELMORA_COM_METHOD_Text(Name, ...) VELMORA_COM_METHOD_WITH_RESULT(Name, Text, __VA_ARGS__)
#define VELMORA_COM_METHOD_Value(Name, ...) VELMORA_COM_METHOD_WITH_RESULT(Name, Value, __VA_ARGS__)

class VelmoraObject final : public _Velmora, public ISupportErrorInfo {
 public:
  VelmoraObject() : m_plugin(platform::makeNativeServices(platform::NativeOptions{})) {
    objectCreated();
  }
  ~VelmoraObject() { objectDestroyed(); }
  VelmoraObject(const VelmoraObject&) = delete;
  VelmoraObject& operator=(const VelmoraObject&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppObject) override {
    if (!ppObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID__Velmora) {
      *ppObject = static_cast<_Velmora*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *ppObject = static_cast<ISupportErrorInfo*>(this);
    } else {
      *ppObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&m_nReferences));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG nLeft = ::InterlockedDecrement(&m_nReferences);
    if (nLeft == 0) delete this;
    return static_cast<ULONG>(nLeft);
  }

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID__Velmora ? S_OK : S_FALSE;
  }

  // IDispatch, served from the type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pnCount) override {
    if (!pnCount) return E_POINTER;
    *pnCount = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT nIndex, LCID, ITypeInfo** ppInfo) override {
    if (!ppInfo) return E_POINTER;
    *ppInfo = nullptr;
    if (nIndex != 0) return DISP_E_BADINDEX;
    ComPtr<ITypeInfo> info = velmoraTypeInfo();
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    *ppInfo = info.get();
    (*ppInfo)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT nNames, LCID,
                                          DISPID* pIds) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> info = velmoraTypeInfo();
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    return ::DispGetIDsOfNames(info.get(), names, nNames, pIds);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID nId, REFIID riid, LCID, WORD nFlags, DISPPARAMS* pParams,
                                   VARIANT* pResult, EXCEPINFO* pException,
                                   UINT* pnArgError) override;

  // _Velmora: the host's eight operations, then the plug-in's own six.
#define VELMORA_OPERATION(Name, Result, ...) VELMORA_COM_METHOD_##Result(Name, __VA_ARGS__)
#include "plugin/Operations.def"

 private:
  // Runs an operation and turns whatever it raises into an HRESULT with an error object.
  template <typename Body>
  HRESULT guarded(Body&& body) noexcept {
    try {
      body();
      return S_OK;
    } catch (const Error& error) {
      return fail(error.code(), error.description());
    } catch (const std::bad_alloc&) {
      return fail(static_cast<std::int32_t>(ErrorNumber::OutOfMemory),
                  describe(ErrorNumber::OutOfMemory));
    } catch (...) {
      return fail(static_cast<std::int32_t>(ErrorNumber::InternalError),
                  describe(ErrorNumber::InternalError));
    }
  }

  HRESULT fail(std::int32_t nNumber, const Text& sDescription) noexcept {
    try {
      setErrorInfo(sDescription);
      if (m_pFailure) *m_pFailure = Failure{nNumber, sDescription};
    } catch (...) {
      // Out of memory while reporting: the HRESULT alone still carries the number.
    }
    return hresultOf(nNumber);
  }

  LONG m_nReferences = 1;
  plugin::Velmora m_plugin;
  // The failure slot of the Invoke that is running; calls made while a notice or the window
  // is up nest, each with its own slot.
  std::optional<Failure>* m_pFailure = nullptr;
};

HRESULT STDMETHODCALLTYPE VelmoraObject::Invoke(DISPID nId, REFIID riid, LCID, WORD nFlags,
                                                DISPPARAMS* pParams, VARIANT* pResult,
                                                EXCEPINFO* pException, UINT* pnArgError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ComPtr<ITypeInfo> info = velmoraTypeInfo();
  if (!info) return TYPE_E_CANTLOADLIBRARY;

  // Script hosts' variables by reference and their "no object" become the declared types.
  ScriptArguments arguments(info.get(), nId, pParams);
  if (FAILED(arguments.status())) {
    if (pnArgError) *pnArgError = arguments.failedArgument();
    return arguments.status();
  }
  std::optional<Failure> failure;
  std::optional<Failure>* pOuter = std::exchange(m_pFailure, &failure);
  HRESULT hr = ::DispInvoke(static_cast<_Velmora*>(this), info.get(), nId, nFlags,
                            arguments.params(), pResult, pException, pnArgError);
  m_pFailure = pOuter;
  arguments.writeBack();
  if (!failure) return hr;

  // The operation failed: hand the caller the number and description whatever the type
  // library's Invoke made of the HRESULT.
  if (pException) {
    ::SysFreeString(pException->bstrSource);
    ::SysFreeString(pException->bstrDescription);
    ::SysFreeString(pException->bstrHelpFile);
    *pException = EXCEPINFO{};
    pException->scode = hresultOf(failure->nNumber);
    pException->bstrSource = ::SysAllocString(kErrorSource.c_str());
    const std::wstring sDescription = wide(failure->sDescription);
    pException->bstrDescription =
        ::SysAllocStringLen(sDescription.data(), static_cast<UINT>(sDescription.size()));
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT createVelmoraObject(REFIID riid, void** ppObject) {
  if (!ppObject) return E_POINTER;
  *ppObject = nullptr;
  VelmoraObject* pObject = nullptr;
  try {
    pObject = new VelmoraObject();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = pObject->QueryInterface(riid, ppObject);
  pObject->Release();
  return hr;
}

}  // namespace velmora::win32::com
