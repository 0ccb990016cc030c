#include "win32/com/ScriptArguments.h"

namespace velmora::win32::com {
namespace {

/// A function's description from the type information, released with it.
class FunctionDescription {
 public:
  FunctionDescription(ITypeInfo* info, DISPID nId) : m_info(info) {
    TYPEATTR* pAttributes = nullptr;
    if (FAILED(info->GetTypeAttr(&pAttributes))) return;
    const WORD nFunctions = pAttributes->cFuncs;
    info->ReleaseTypeAttr(pAttributes);
    for (UINT i = 0; i < nFunctions && !m_pDescription; ++i) {
      FUNCDESC* pDescription = nullptr;
      if (FAILED(info->GetFuncDesc(i, &pDescription))) continue;
      if (pDescription->memid == nId) {
        m_pDescription = pDescription;
      } else {
        info->ReleaseFuncDesc(pDescription);
      }
    }
  }
  ~FunctionDescription() {
    if (m_pDescription) m_info->ReleaseFuncDesc(m_pDescription);
  }
  FunctionDescription(const FunctionDescription&) = delete;
  FunctionDescription& operator=(const FunctionDescription&) = delete;
  const FUNCDESC* get() const { return m_pDescription; }

 private:
  ITypeInfo* m_info;
  FUNCDESC* m_pDescription = nullptr;
};

bool isReturnValue(const ELEMDESC& param) {
  return (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) != 0;
}

/// The value a VARIANT by reference stands for, through any chain of them.
VARIANT& referredValue(VARIANT& value) {
  VARIANT* pValue = &value;
  for (int nDepth = 0;
       nDepth < 8 && V_VT(pValue) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(pValue); ++nDepth) {
    pValue = V_VARIANTREF(pValue);
  }
  return *pValue;
}

/// The object an object argument names: a dispatch pointer, possibly null, for the ways callers
/// say "no object" (VT_NULL, VT_EMPTY) too; false for anything else.
bool objectOf(const VARIANT& value, IDispatch*& pObject) {
  switch (V_VT(&value)) {
    case VT_EMPTY:
    case VT_NULL:
      pObject = nullptr;
      return true;
    case VT_DISPATCH:
      pObject = V_DISPATCH(&value);
      return true;
    case VT_BYREF | VT_DISPATCH:
      pObject = V_DISPATCHREF(&value) ? *V_DISPATCHREF(&value) : nullptr;
      return true;
    default:
      return false;
  }
}

}  // namespace

ScriptArguments::ScriptArguments(ITypeInfo* info, DISPID nId, DISPPARAMS* pParams)
    : m_pParams(pParams) {
  if (!info || !pParams || pParams->cNamedArgs != 0 || pParams->cArgs == 0) return;
  const FunctionDescription function(info, nId);
  const FUNCDESC* pFunction = function.get();
  if (!pFunction) return;
  UINT nParams = 0;
  for (SHORT i = 0; i < pFunction->cParams; ++i) {
    if (!isReturnValue(pFunction->lprgelemdescParam[i])) ++nParams;
  }
  if (pParams->cArgs != nParams) return;

  // Copies of the caller's arguments, as they are, to be replaced one by one where needed.
  m_args.assign(pParams->rgvarg, pParams->rgvarg + pParams->cArgs);
  m_slots.resize(pParams->cArgs);  // never resized again: the adapted arguments point into it
  for (VARIANT& slot : m_slots) ::VariantInit(&slot);
  // DISPPARAMS holds the arguments last first.
  for (UINT nArg = 0; nArg < pParams->cArgs && SUCCEEDED(m_hrStatus); ++nArg) {
    adapt(pFunction->lprgelemdescParam[pParams->cArgs - 1 - nArg], nArg);
  }
  m_adapted.rgvarg = m_args.data();
  m_adapted.cArgs = pParams->cArgs;
  m_pParams = &m_adapted;
}

ScriptArguments::~ScriptArguments() {
  for (VARIANT& slot : m_slots) ::VariantClear(&slot);
}

void ScriptArguments::adapt(const ELEMDESC& param, UINT nArg) {
  VARIANT& arg = m_args[nArg];
  VARIANT& slot = m_slots[nArg];
  const VARTYPE nDeclared = param.tdesc.vt;

  if (nDeclared == VT_DISPATCH) {
    IDispatch* pObject = nullptr;
    if (V_VT(&arg) == VT_DISPATCH || !objectOf(referredValue(arg), pObject)) return;
    V_VT(&slot) = VT_DISPATCH;
    V_DISPATCH(&slot) = pObject;
    if (pObject) pObject->AddRef();
    arg = slot;
    return;
  }

  if (nDeclared != VT_PTR) {
    // A value parameter: a variable by reference is read through; DispInvoke coerces the value.
    if (V_VT(&arg) != (VT_BYREF | VT_VARIANT)) return;
    if (FAILED(::VariantCopyInd(&slot, &referredValue(arg)))) {
      m_hrStatus = DISP_E_TYPEMISMATCH;
      m_nFailedArgument = nArg;
      return;
    }
    arg = slot;
    return;
  }

  // An in/out parameter: a string or an integer by reference.
  const VARTYPE nType = param.tdesc.lptdesc ? param.tdesc.lptdesc->vt : VARTYPE{VT_EMPTY};
  if (nType != VT_BSTR && nType != VT_I4) return;
  const bool bVariable = V_VT(&arg) == (VT_BYREF | VT_VARIANT);
  // Typed callers pass the declared type by reference; other references are DispInvoke's.
  if (!bVariable && (V_VT(&arg) & VT_BYREF)) return;
  if (!convertInto(slot, referredValue(arg), nType, nArg)) return;
  if (bVariable) {
    const bool bText = nType == VT_BSTR;
    m_inOut.push_back(InOut{&referredValue(arg), &slot, bText ? V_BSTR(&slot) : nullptr,
                            bText ? 0 : V_I4(&slot)});
  }
  // A value passed for an in/out parameter (JScript) is converted in; there is nowhere to write
  // the result back to.
  V_VT(&arg) = VT_BYREF | nType;
  if (nType == VT_BSTR) {
    V_BSTRREF(&arg) = &V_BSTR(&slot);
  } else {
    V_I4REF(&arg) = &V_I4(&slot);
  }
}

bool ScriptArguments::convertInto(VARIANT& slot, VARIANT& source, VARTYPE nType, UINT nArg) {
  // VariantChangeType reads through references and turns empty into "" or 0.
  if (SUCCEEDED(::VariantChangeType(&slot, &source, 0, nType))) return true;
  ::VariantClear(&slot);
  m_hrStatus = DISP_E_TYPEMISMATCH;
  m_nFailedArgument = nArg;
  return false;
}

void ScriptArguments::writeBack() {
  for (InOut& inOut : m_inOut) {
    VARIANT& slot = *inOut.pSlot;
    const bool bChanged =
        V_VT(&slot) == VT_BSTR ? V_BSTR(&slot) != inOut.pBefore : V_I4(&slot) != inOut.nBefore;
    if (!bChanged) continue;
    ::VariantClear(inOut.pTarget);
    *inOut.pTarget = slot;  // the string, if any, moves to the caller
    ::VariantInit(&slot);
  }
  m_inOut.clear();
}

}  // namespace velmora::win32::com
