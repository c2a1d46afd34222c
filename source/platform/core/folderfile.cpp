// Data files opened through a folder's descriptor, refusing links and special files.
#include "platform/core/folderfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/lasterror.h"
#include "platform/core/safefile.h"

namespace {

// CFile keeps the name it shows in messages and its open flags to itself; a file opened here
// gets them as CFile::Open would have set them.
struct CFileInside : CFile {
    static void Attach(CFile& file, int fd, const CString& strPath, UINT nOpenFlags)
    {
        file.m_hFile = fd;
        file.*(&CFileInside::m_strFileName) = strPath;
        file.*(&CFileInside::m_nOpenFlags) = nOpenFlags;
    }
};

BOOL Fail(int err)
{
    SetLastError(err == EWOULDBLOCK ? static_cast<DWORD>(ERROR_SHARING_VIOLATION) : ErrnoToLastError(err));
    errno = err;
    return FALSE;
}

// Why a found entry cannot be written in place; 0 when it can.
int RefusalOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_nlink != 1)
        return EMLINK;
    return 0;
}

}  // namespace

BOOL OpenFileInFolder(CFile& file, const CFolderHandle& folder, const std::string& strName, const CString& strPath,
                      BOOL bCreate)
{
    if (file.IsOpen())
        file.Abort();
    if (!folder.IsOpen() || strName.empty() || strName == "." || strName == ".." ||
        strName.find('/') != std::string::npos)
        return Fail(ENOENT);
    const int dirfd = folder.Fd();
    // O_NONBLOCK: a FIFO swapped in after the check is opened without waiting, then refused.
    constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    // Twice at most: a name that appears between the look and an exclusive create is looked at
    // again.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        struct stat st;
        if (fstatat(dirfd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !bCreate)
                return Fail(errno);
            fd = openat(dirfd, strName.c_str(), kOpen | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno != EEXIST)
                return Fail(errno);
            continue;
        }
        // Looked at before it is opened, so that a device is never opened at all unless it is
        // swapped in between.
        if (const int err = RefusalOf(st))
            return Fail(err);
        // Read-only files are not written, as CFile::Open refuses them.
        if ((st.st_mode & 0222) == 0)
            return Fail(EACCES);
        fd = openat(dirfd, strName.c_str(), kOpen);
        if (fd < 0)
            return Fail(errno);
    }
    if (fd < 0)
        return Fail(EEXIST);
    struct stat st;
    if (const int err = safefile::CheckOpenedFile(fd, true, st)) {
        close(fd);
        return Fail(err);
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return Fail(EWOULDBLOCK);
    }
    CFileInside::Attach(file, fd, strPath,
                        CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareDenyNone |
                            CFile::typeBinary);
    return TRUE;
}
