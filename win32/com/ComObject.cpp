#include "win32/com/ComObject.h"

#include <cstdint>
#include <new>
#include <optional>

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

plugin::ObjectRef objectOf(IDispatch* pObject) {
  return plugin::ObjectRef{pObject};
}

template <typename T>
T& result(T* pResult) {
  if (!pResult) throw Error(ErrorNumber::InvalidArgument);
  return *pResult;
}

void setBoolean(VARIANT_BOOL* pResult, bool bValue) {
  result(pResult) = bValue ? VARIANT_TRUE : VARIANT_FALSE;
}

void setText(BSTR* pResult, const Text& sValue) {
  result(pResult) = allocBstr(sValue);
}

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
  HRESULT STDMETHODCALLTYPE Initialize(LONG nVersion, BSTR sUserEmail, IDispatch* oMessenger,
                                       VARIANT_BOOL* pbHandled) override {
    return guarded([&] {
      setBoolean(pbHandled,
                 m_plugin.Initialize(nVersion, textOf(sUserEmail), objectOf(oMessenger)));
    });
  }
  HRESULT STDMETHODCALLTYPE Uninitialize() override {
    return guarded([&] { m_plugin.Uninitialize(); });
  }
  HRESULT STDMETHODCALLTYPE GetPublishInfo(BSTR* sPluginName, LONG* nCommandCount, LONG* nTagCount,
                                           VARIANT_BOOL* pbHandled) override {
    return guarded([&] {
      TextInOut name(sPluginName);
      IntegerInOut commands(nCommandCount);
      IntegerInOut tags(nTagCount);
      setBoolean(pbHandled, m_plugin.GetPublishInfo(name.value(), commands.value(), tags.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE GetPublishCommandInfo(LONG nCommandIdx, BSTR* sName, BSTR* sValue,
                                                  BSTR* sHelp) override {
    return guarded([&] {
      TextInOut name(sName);
      TextInOut value(sValue);
      TextInOut help(sHelp);
      m_plugin.GetPublishCommandInfo(nCommandIdx, name.value(), value.value(), help.value());
    });
  }
  HRESULT STDMETHODCALLTYPE GetPublishTagInfo(LONG nTagIdx, BSTR* sName, BSTR* sValue) override {
    return guarded([&] {
      TextInOut name(sName);
      TextInOut value(sValue);
      m_plugin.GetPublishTagInfo(nTagIdx, name.value(), value.value());
    });
  }
  HRESULT STDMETHODCALLTYPE ParseCommand(BSTR sCommand, BSTR sCommandArg,
                                         IDispatch* oConversationWnd, BSTR* sResult,
                                         VARIANT_BOOL* pbHandled) override {
    return guarded([&] {
      TextInOut answer(sResult);
      setBoolean(pbHandled, m_plugin.ParseCommand(textOf(sCommand), textOf(sCommandArg),
                                                  objectOf(oConversationWnd), answer.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE ParseTag(BSTR sTag, IDispatch* oConversationWnd, BSTR* sResult,
                                     VARIANT_BOOL* pbHandled) override {
    return guarded([&] {
      TextInOut answer(sResult);
      setBoolean(pbHandled,
                 m_plugin.ParseTag(textOf(sTag), objectOf(oConversationWnd), answer.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE ReceiveNotify(BSTR sNotifyCode, BSTR sText, BSTR sContactName,
                                          IDispatch* oConversationWnd, BSTR* sTextToSend,
                                          VARIANT_BOOL* pbHandled) override {
    return guarded([&] {
      TextInOut answer(sTextToSend);
      setBoolean(pbHandled,
                 m_plugin.ReceiveNotify(textOf(sNotifyCode), textOf(sText), textOf(sContactName),
                                        objectOf(oConversationWnd), answer.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE GetFile(BSTR* sText, BSTR* psAnswer) override {
    return guarded([&] {
      TextInOut text(sText);
      setText(psAnswer, m_plugin.GetFile(text.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE ChangeDir(BSTR* sText, BSTR* psAnswer) override {
    return guarded([&] {
      TextInOut text(sText);
      setText(psAnswer, m_plugin.ChangeDir(text.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE DirList(BSTR* sText, BSTR* psAnswer) override {
    return guarded([&] {
      TextInOut text(sText);
      setText(psAnswer, m_plugin.DirList(text.value()));
    });
  }
  HRESULT STDMETHODCALLTYPE TurnOn() override {
    return guarded([&] { m_plugin.TurnOn(); });
  }
  HRESULT STDMETHODCALLTYPE ShowHelp() override {
    return guarded([&] { m_plugin.ShowHelp(); });
  }
  HRESULT STDMETHODCALLTYPE SendList(VARIANT* pvAnswer) override {
    return guarded([&] {
      const BSTR sAnswer = allocBstr(m_plugin.SendList());
      VARIANT& answer = result(pvAnswer);
      ::VariantInit(&answer);
      V_VT(&answer) = VT_BSTR;
      V_BSTR(&answer) = sAnswer;
    });
  }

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
