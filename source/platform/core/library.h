// Shared libraries loaded at run time: a module handle for a library file and the addresses of
// its exported functions.
//
// LoadLibrary takes a path; the Windows name of a library ("unzip32.dll") is given by the caller
// in its Linux form ("libunzip32.so"), and only a path that names an existing regular file (not a
// symbolic link) is loaded, so a library is never looked up along the system's search path.
// Failures set the last error: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED for a link or anything
// but a regular file, ERROR_INVALID_PARAMETER for a file the loader refuses (its text to stderr).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/module.h"
#include "platform/core/types.h"

// Loads the library at the path (local symbols, all resolved now). Null when it cannot be loaded.
HMODULE LoadLibrary(LPCTSTR lpFileName);
// The address of an exported function, or null (last error ERROR_PROC_NOT_FOUND = 127).
void* GetProcAddress(HMODULE hModule, const char* lpProcName);
// Unloads a library that LoadLibrary returned. FALSE for a null handle.
BOOL FreeLibrary(HMODULE hModule);
