// The executable's path from /proc/self/exe, with an override for tests.
#include "platform/core/module.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/core/lasterror.h"

namespace {

// Built on first use and never destroyed: the program folder is read while global objects are
// built.
struct OVERRIDE {
    std::mutex lock;
    CString path;
};

OVERRIDE& Override()
{
    static OVERRIDE* o = new OVERRIDE;
    return *o;
}

CString ReadExePath()
{
    std::string buf(4096, '\0');
    // The kernel's name of this process's executable: fixed, nothing can be planted there.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0)
        return CString();
    buf.resize(static_cast<size_t>(n));
    return CString::FromUtf8(buf);
}

}  // namespace

CString GetModuleFilePath()
{
    {
        std::lock_guard<std::mutex> lock(Override().lock);
        if (!Override().path.IsEmpty())
            return Override().path;
    }
    return ReadExePath();
}

DWORD GetModuleFileName(HMODULE hModule, LPTSTR lpFilename, DWORD nSize)
{
    if (hModule != nullptr || !lpFilename || nSize == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CString path = GetModuleFilePath();
    DWORD len = static_cast<DWORD>(path.GetLength());
    if (len + 1 > nSize) {
        // Cut to the buffer, zero included, as the Windows call does.
        std::copy(path.GetString(), path.GetString() + (nSize - 1), lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.GetString(), path.GetString() + len, lpFilename);
    lpFilename[len] = 0;
    SetLastError(ERROR_SUCCESS);
    return len;
}

void SetModuleFileNameForTest(const CString& path)
{
    std::lock_guard<std::mutex> lock(Override().lock);
    Override().path = path;
}
