// The arguments of one IDispatch::Invoke in the form the function table declares them. Typed
// callers pass strings, integers and objects as declared, and their arguments go through
// untouched. Script hosts do not: VBScript passes every variable as a VARIANT by reference
// (VT_BYREF | VT_VARIANT) whatever the parameter, JScript passes values and has no variables
// by reference, and both say "no object" with Nothing, null or an empty value. For those this
// converts the value in to a slot of the declared type, passes the slot by reference, and
// afterwards writes what the operation left there back into the caller's VARIANT, where the
// operation changed it (where it wrote nothing, the caller's value stands).
#pragma once

#include <vector>

#include "win32/WinApi.h"

namespace velmora::win32::com {

class ScriptArguments {
 public:
  /// Adapts pParams for the function nId of info (the function-table half of the type
  /// information). A call that does not fit the function (unknown id, named arguments, another
  /// argument count) is left as it is, for DispInvoke to judge.
  ScriptArguments(ITypeInfo* info, DISPID nId, DISPPARAMS* pParams);
  ~ScriptArguments();
  ScriptArguments(const ScriptArguments&) = delete;
  ScriptArguments& operator=(const ScriptArguments&) = delete;

  /// S_OK, or DISP_E_TYPEMISMATCH when an argument cannot be converted to its parameter's type
  /// (failedArgument() tells which, counted as in DISPPARAMS).
  HRESULT status() const { return m_hrStatus; }
  UINT failedArgument() const { return m_nFailedArgument; }
  /// The arguments to pass on: the adapted copy, or the caller's own when nothing needed it.
  DISPPARAMS* params() { return m_pParams; }
  /// After the call: each converted in/out value that the operation changed goes back into the
  /// caller's VARIANT as a string or a 32-bit integer.
  void writeBack();

 private:
  struct InOut {
    VARIANT* pTarget;  // the caller's VARIANT
    VARIANT* pSlot;    // the converted value the operation worked on
    // The slot's value going in. A string is compared by pointer, never read: the call
    // replaces the string only when it writes one.
    const void* pBefore;
    LONG nBefore;
  };

  void adapt(const ELEMDESC& param, UINT nArg);
  bool convertInto(VARIANT& slot, VARIANT& source, VARTYPE nType, UINT nArg);

  DISPPARAMS* m_pParams;
  DISPPARAMS m_adapted{};
  std::vector<VARIANT> m_args;   // the adapted arguments, in DISPPARAMS order
  std::vector<VARIANT> m_slots;  // values this object owns, one per argument
  std::vector<InOut> m_inOut;
  HRESULT m_hrStatus = S_OK;
  UINT m_nFailedArgument = 0;
};

}  // namespace velmora::win32::com
