// The Velmora automation object: plugin::Velmora behind the dual interface _Velmora. Each
// function-table method converts its arguments, calls the plug-in and converts back; a failure
// of the core becomes the HRESULT 0x800A0000 | number with an error object holding the number's
// description and the source "Project1", and through IDispatch::Invoke a DISP_E_EXCEPTION
// whose EXCEPINFO carries the same. Nothing is thrown across the boundary.
#pragma once

#include "win32/WinApi.h"
// widl's header for Velmora.idl, from the build folder.
#include "Velmora.h"

namespace velmora::win32::com {

/// A new object with one reference, or null when it cannot be made.
HRESULT createVelmoraObject(REFIID riid, void** ppObject);

}  // namespace velmora::win32::com
