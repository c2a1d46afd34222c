// The thread's last error code and its mapping from errno.
#include "platform/core/lasterror.h"

#include <cerrno>
#include <cstring>

namespace {

// Each thread has its own copy, starting at ERROR_SUCCESS, so a code set on one thread is never
// seen by another.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// One pairing of errno and code. Several errno values may share a code (EMFILE and ENFILE), and
// the reverse lookup in GetSystemErrorText takes the first pairing it finds.
struct ERRNO_MAP {
    int err;
    DWORD code;
};

// First match wins in both directions, so the preferred errno for a code comes first.
const ERRNO_MAP kErrnoMap[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {EILSEQ, ERROR_INVALID_NAME},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EIO, ERROR_IO_DEVICE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

// A fixed text for a code. It is looked up before any errno mapping, so ERROR_FILE_NOT_FOUND gets
// the text here rather than the system's text for ENOENT.
struct CODE_TEXT {
    DWORD code;
    const char* text;
};

// Texts for the codes that have no errno of their own.
const CODE_TEXT kCodeTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

DWORD ErrnoToLastError(int err)
{
    // Zero is no error, even though it has no table entry.
    if (err == 0)
        return ERROR_SUCCESS;
    // A linear search where the first match wins. An unlisted errno such as 8 falls through to
    // 0x20000000 + 8 = 0x20000008.
    for (const ERRNO_MAP& m : kErrnoMap)
        if (m.err == err)
            return m.code;
    return ERROR_ERRNO_BASE + static_cast<DWORD>(err);
}

DWORD SetLastErrorFromErrno(int err)
{
    // A negative err is the default -1, so errno is read at the moment of the call. An explicit
    // err is used as given, and 0 clears the error.
    t_lastError = ErrnoToLastError(err < 0 ? errno : err);
    return t_lastError;
}

CString GetSystemErrorText(DWORD code)
{
    for (const CODE_TEXT& t : kCodeTexts)
        if (t.code == code)
            return CString(t.text);
    int err = 0;
    // A code at or above the base carries its errno in the low part: 0x20000008 gives errno 8.
    if (code >= ERROR_ERRNO_BASE)
        err = static_cast<int>(code - ERROR_ERRNO_BASE);
    else
        for (const ERRNO_MAP& m : kErrnoMap)
            if (m.code == code) {
                // The first entry with this code wins. ERROR_TOO_MANY_OPEN_FILES, which has no
                // fixed text, gives EMFILE and so the system's text for it.
                err = m.err;
                break;
            }
    // No errno behind the code: ERROR_INVALID_WINDOW_HANDLE gives "Unknown error 1400.".
    if (err == 0) {
        CString s;
        s.Format(u"Unknown error %u.", code);
        return s;
    }
    char buf[256];
    // The GNU strerror_r returns the text, which need not be in buf.
    const char* text = strerror_r(err, buf, sizeof(buf));
    // text points either into buf or at a static string, and both last until the CString has
    // copied it.
    return CString(text);
}
