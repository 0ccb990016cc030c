// The in-process server's module state: the DLL's own handle, the count of live objects and
// server locks that DllCanUnloadNow answers from, and the type information that dispatch is
// served from.
#pragma once

#include <string>

#include "win32/Resources.h"
#include "win32/WinApi.h"

namespace velmora::win32::com {

HMODULE serverModule();
/// The full path of the DLL.
std::wstring serverPath();

void objectCreated();
void objectDestroyed();
void lockServer(bool bLock);
bool canUnload();

/// The function-table half of _Velmora's type information, loaded from the DLL's embedded
/// type library once and kept while an object lives. Null when it cannot be loaded.
ComPtr<ITypeInfo> velmoraTypeInfo();

}  // namespace velmora::win32::com
