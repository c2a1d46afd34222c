// Whole-file replacement and folder probes over POSIX calls, never through a symbolic link.
#include "platform/core/filereplace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/core/lasterror.h"
#include "platform/core/syspath.h"

namespace {

constexpr int kMaxNameTries = 100;
constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;
// Less the umask, as for any new file of the process.
constexpr mode_t kSharedMode = 0666;

BOOL FailErrno(int err)
{
    SetLastError(ErrnoToLastError(err));
    return FALSE;
}

// "<base>.<pid>.<counter>.<random>.tmp": unique among this process's writers, and not guessable
// by another process that wants to plant something under it.
std::string UniqueName(const std::string& strBase)
{
    static std::atomic<unsigned> s_nCounter{0};
    unsigned long long nRandom = 0;
    if (getrandom(&nRandom, sizeof nRandom, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof nRandom))
        nRandom ^= static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&nRandom)) ^
            static_cast<unsigned long long>(time(nullptr));
    char suffix[80];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%016llx.tmp", static_cast<int>(getpid()), s_nCounter.fetch_add(1),
                  nRandom);
    return strBase + suffix;
}

// Creates a new file under a unique name made from strBase; -1 (errno set) when none could be.
// A private file gets its mode once more on the descriptor, whatever the umask let through.
int CreateUniqueFile(const std::string& strBase, bool bPrivate, std::string& strCreated)
{
    for (int i = 0; i < kMaxNameTries; ++i) {
        strCreated = UniqueName(strBase);
        const int fd = open(strCreated.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            bPrivate ? kPrivateMode : kSharedMode);
        if (fd >= 0) {
            if (bPrivate && fchmod(fd, kPrivateMode) != 0) {
                const int err = errno;
                close(fd);
                unlink(strCreated.c_str());
                errno = err;
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t nWritten = write(fd, p, n);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0) {
            if (nWritten == 0)
                errno = ENOSPC;
            return false;
        }
        p += nWritten;
        n -= static_cast<size_t>(nWritten);
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

BOOL ReplaceFileSafely(const CString& strPath, const void* pData, size_t nLength, REPLACE_MODE eMode)
{
    const std::string strTarget = SysPath(strPath);
    if (strTarget.empty() || strTarget.back() == '/')
        return FailErrno(EISDIR);
    std::string strTemp;
    const int fd = CreateUniqueFile(strTarget, eMode == REPLACE_PRIVATE, strTemp);
    if (fd < 0)
        return FailErrno(errno);
    bool bOk = WriteAll(fd, static_cast<const char*>(pData), nLength) && fsync(fd) == 0;
    int err = bOk ? 0 : errno;
    if (close(fd) != 0 && bOk) {
        bOk = false;
        err = errno;
    }
    // rename() replaces the entry itself: a link at the target's name goes, its file stays.
    if (bOk && rename(strTemp.c_str(), strTarget.c_str()) != 0) {
        bOk = false;
        err = errno;
    }
    if (!bOk) {
        unlink(strTemp.c_str());
        return FailErrno(err);
    }
    return TRUE;
}

BOOL IsSymbolicLink(const CString& strPath)
{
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
    return S_ISREG(stName.st_mode) && SameFile(stOpen, stName);
}

BOOL ProbeFolderWritable(const CString& strFolder, const CString& strPrefix)
{
    std::string strBase = SysPath(strFolder);
    if (!strBase.empty() && strBase.back() != '/')
        strBase += '/';
    strBase += strPrefix.ToUtf8();
    std::string strCreated;
    const int fd = CreateUniqueFile(strBase, true, strCreated);
    if (fd < 0)
        return FailErrno(errno);
    struct stat stOpen;
    struct stat stName;
    // Only the file made here goes: a name swapped for something else meanwhile is left alone.
    const bool bOurs = fstat(fd, &stOpen) == 0 && lstat(strCreated.c_str(), &stName) == 0 && SameFile(stOpen, stName);
    close(fd);
    if (bOurs)
        unlink(strCreated.c_str());
    return TRUE;
}
