// The running program's own file: its path, which places the program folder.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

typedef void* HMODULE;
typedef void* HINSTANCE;

// The full path of the executable (/proc/self/exe), or the test override. hModule must be null.
// Copies at most nSize units including the zero; a longer path is cut, the result is then nSize
// and the last error ERROR_INSUFFICIENT_BUFFER. Returns the number of units without the zero.
DWORD GetModuleFileName(HMODULE hModule, LPTSTR lpFilename, DWORD nSize);
CString GetModuleFilePath();

// Tests point the program folder at a temporary folder: the given path is reported as the
// executable's (for instance tmp + "/VexaUpdate"). An empty path restores the real one. Code
// that caches the program folder (GetModuleDir) keeps what it saw first, so set this before.
void SetModuleFileNameForTest(const CString& path);
