// The one place that includes <windows.h>: every file in win32/ includes this header instead,
// so that the whole folder sees the same Windows version and the same macros.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
// Windows Vista: GetFinalPathNameByHandleW and FindFirstFileExW's large fetch.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif

#include <ole2.h>
#include <oleauto.h>
#include <windows.h>
