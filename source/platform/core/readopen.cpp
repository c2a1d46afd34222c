// Opening an existing file by path for reading, through the layer's one safe open.
#include "platform/core/readopen.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/core/lasterror.h"
#include "platform/core/safefile.h"
#include "platform/core/syspath.h"

int OpenFileForRead(const CString& strPath)
{
    safefile::CParent parent;
    if (strPath.IsEmpty() || !parent.Open(SysPath(strPath))) {
        const int err = strPath.IsEmpty() ? ENOENT : errno;
        SetLastError(safefile::OpenErrorCode(err, err == ENOENT));
        errno = err;
        return -1;
    }
    // A refusal after the open (not a regular file) leaves errno as it was: cleared first, it tells
    // the two apart.
    errno = 0;
    const int fd = safefile::OpenExisting(parent, O_RDONLY, safefile::FOR_READ);
    if (fd < 0 && errno == 0)
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EISDIR : EINVAL;
    return fd;
}
