// The host's side of COM automation: an object created by its ProgID and called by name, the
// way the messenger's add-on host calls the plug-in. Used by the COM driver test and by hosts
// on Windows; it speaks only IDispatch, so it calls any automation server, not just ours.
#pragma once

#include <memory>

#include "plugin/Automation.h"

namespace velmora::win32 {

/// CoInitializeEx(apartment) for the calling thread's lifetime of the object.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool m_bInitialized = false;
};

/// An automation object created by ProgID (CLSIDFromProgID + CoCreateInstance), called by name
/// through IDispatch (GetIDsOfNames + Invoke, by-reference VARIANTs written back). Null when the
/// class is not registered. A DISP_E_EXCEPTION becomes a failed CallResult with the EXCEPINFO's
/// number (scode & 0xFFFF) and description.
std::unique_ptr<plugin::AutomationObject> createComObject(TextView sProgId);

/// An automation object of the class that sProgId names, served by the in-process server at
/// sDllPath (a full path) rather than by the one the registry names: the DLL is loaded from
/// that path and its DllGetClassObject makes the object. The registration still decides which
/// class the ProgID stands for. The DLL stays loaded while the object lives. Null when the
/// ProgID is not registered, the DLL cannot be loaded or does not serve the class.
std::unique_ptr<plugin::AutomationObject> createComObjectFrom(const std::wstring& sDllPath,
                                                              TextView sProgId);

/// The full path of the in-process server that the registry names for sProgId's class, in the
/// caller's bitness; empty when there is none.
std::wstring registeredServerPath(TextView sProgId);

}  // namespace velmora::win32
