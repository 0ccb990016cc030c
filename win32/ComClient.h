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

}  // namespace velmora::win32
