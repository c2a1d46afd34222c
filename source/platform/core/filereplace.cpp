// Whole-file replacement and folder probes over POSIX calls, never through a symbolic link.
#include "platform/core/filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/core/lasterror.h"
#include "platform/core/safefile.h"
#include "platform/core/syspath.h"

namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;
// Less the umask, as for any new file of the process.
constexpr mode_t kSharedMode = 0666;

// Returns FALSE always, so a caller can set the last error from errno and fail in one statement.
BOOL FailErrno(int err)
{
    SetLastError(ErrnoToLastError(err));
    return FALSE;
}

// Identity by device and inode, not by name: two hard links to one file count as the same file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

BOOL ReplaceFileSafely(const CString& strPath, const void* pData, size_t nLength, REPLACE_MODE eMode)
{
    const std::string strTarget = SysPath(strPath);
    // An empty path, or one ending in '/', can only name a folder, so it is refused before any
    // folder is opened.
    if (strTarget.empty() || strTarget.back() == '/')
        return FailErrno(EISDIR);
    safefile::CParent parent;
    if (!parent.Open(strTarget)) {
        SetLastError(safefile::OpenErrorCode(errno, errno == ENOENT));
        return FALSE;
    }
    struct stat stOld;
    // A missing target is not an error here (StatEntry fails and the new file is created); only an
    // existing folder is refused.
    if (parent.StatEntry(stOld) && S_ISDIR(stOld.st_mode))
        return FailErrno(EISDIR);
    const bool bPrivate = eMode == REPLACE_PRIVATE;
    if (!safefile::ReplaceAt(parent.Fd(), parent.Name(), parent.Name(), pData, nLength,
                             bPrivate ? kPrivateMode : kSharedMode, bPrivate))
        return FailErrno(errno);
    return TRUE;
}

BOOL IsSymbolicLink(const CString& strPath)
{
    // Trailing slashes are stripped because lstat on "name/" would follow a link at that name
    // instead of looking at the entry.
    const std::string strSys = StripTrailingSlashes(SysPath(strPath));
    struct stat st;
    return lstat(strSys.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

BOOL IsOpenFileAtPath(int nDescriptor, const CString& strPath)
{
    struct stat stOpen;
    struct stat stName;
    if (fstat(nDescriptor, &stOpen) != 0 || lstat(SysPath(strPath).c_str(), &stName) != 0)
        return FALSE;
    // Checking S_ISREG on the lstat result means a link at the name fails, even one that points to
    // the open file.
    return S_ISREG(stName.st_mode) && SameFile(stOpen, stName);
}

BOOL ProbeFolderWritable(const CString& strFolder, const CString& strPrefix)
{
    std::string strBase = SysPath(strFolder);
    // For example, "tmp" and prefix "probe" become "tmp/probe"; an empty folder leaves the prefix
    // relative to the current folder.
    if (!strBase.empty() && strBase.back() != '/')
        strBase += '/';
    strBase += strPrefix.ToUtf8();
    safefile::CParent parent;
    if (!parent.Open(strBase)) {
        SetLastError(safefile::OpenErrorCode(errno, errno == ENOENT));
        return FALSE;
    }
    std::string strCreated;
    const int fd = safefile::CreateUnique(parent.Fd(), parent.Name(), kPrivateMode, strCreated);
    if (fd < 0)
        return FailErrno(errno);
    struct stat stOpen;
    struct stat stName;
    // Only the file made here goes: a name swapped for something else meanwhile is left alone.
    const bool bOurs = fstat(fd, &stOpen) == 0 &&
        fstatat(parent.Fd(), strCreated.c_str(), &stName, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(stOpen, stName);
    close(fd);
    if (bOurs)
        unlinkat(parent.Fd(), strCreated.c_str(), 0);
    // TRUE once the creation worked, even when the file was left in place or its removal failed.
    return TRUE;
}
