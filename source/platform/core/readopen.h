// Opening an existing file by path for reading, for code that reads through a descriptor (the zip
// library): the same open as every other of the layer.
#pragma once

#include "platform/core/cstring.h"

// Opens the existing regular file at the path for reading. Its last name is never followed when
// it is a link, nor any piece below a confining folder (see AddConfiningFolder in filesystem.h);
// a FIFO or a device is never waited on, and only a regular file (checked on the descriptor) is
// kept open. The descriptor is the caller's to close. -1 on failure or refusal, with errno
// (ENOENT, ELOOP for a link, EINVAL for anything but a regular file, EISDIR for a folder, or
// the open's own) and the last error (ERROR_CANT_RESOLVE_FILENAME, ERROR_CANT_ACCESS_FILE, ...).
int OpenFileForRead(const CString& strPath);
