// Run-time libraries over dlopen, loaded only from a real file at the path given.
#include "platform/core/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/core/lasterror.h"

namespace {

// The Windows code for an export that cannot be found. It has no entry in the shared error table.
constexpr DWORD kErrorProcNotFound = 127;

}  // namespace

HMODULE LoadLibrary(LPCTSTR lpFileName)
{
    // A null or empty name is refused before the file system is touched.
    if (lpFileName == nullptr || *lpFileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = CString(lpFileName).ToUtf8();
    struct stat st {};
    // lstat examines a symbolic link itself, so the S_ISREG test below refuses it. Any lstat
    // failure is reported as not found.
    if (lstat(path.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than at a
    // first call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (const char* why = dlerror())
            std::fprintf(stderr, "LoadLibrary: %s\n", why);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

void* GetProcAddress(HMODULE hModule, const char* lpProcName)
{
    if (hModule == nullptr || lpProcName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Clears any earlier dlerror state before the lookup.
    dlerror();
    void* address = dlsym(hModule, lpProcName);
    if (address == nullptr) {
        SetLastError(kErrorProcNotFound);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return address;
}

BOOL FreeLibrary(HMODULE hModule)
{
    if (hModule == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The last error is left untouched whether dlclose succeeds or fails.
    return dlclose(hModule) == 0 ? TRUE : FALSE;
}
