// The calling thread's last system error code, in the Windows numbering the program's code tests.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// Codes the program and the layer use. System errors (errno) that have a counterpart here are
// reported with it; any other errno value is reported as ERROR_ERRNO_BASE + errno.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DISK_FULL = 112,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BAD_PATHNAME = 161,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    // A file larger than a file of its kind can be (see wholefile.h).
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_DIRECTORY = 267,
    ERROR_TIMEOUT = 1460,
    ERROR_IO_DEVICE = 1117,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    // Refused by the file layer: not a regular file or folder, or a regular file with more than
    // one link where it would be written.
    ERROR_CANT_ACCESS_FILE = 1920,
    // Refused by the file layer: a symbolic link where a file or folder was expected.
    ERROR_CANT_RESOLVE_FILENAME = 1921,
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_ERRNO_BASE = 0x20000000,
};

DWORD GetLastError();
void SetLastError(DWORD code);

// The code for an errno value (0 gives ERROR_SUCCESS).
DWORD ErrnoToLastError(int err);
// Sets the thread's last error from errno (or from err when given) and returns the code.
DWORD SetLastErrorFromErrno(int err = -1);

// The system's text for a code, without a trailing line end (FormatMessage equivalent).
CString GetSystemErrorText(DWORD code);
