// The layer's one way to a file by name: folder descriptors, no links followed, no special files.
#include "platform/core/safefile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/syspath.h"

namespace safefile {

namespace {

struct CONFINING {
    std::mutex lock;
    std::vector<std::string> folders;
};

// Never destroyed: files are opened while global objects are destroyed. It lives in static
// storage, not on the heap, so that a library holding its own copy (libunzip32) can be unloaded
// without leaving an unreachable block behind.
CONFINING& Confining()
{
    alignas(CONFINING) static unsigned char s_storage[sizeof(CONFINING)];
    static CONFINING* s_p = new (s_storage) CONFINING;
    return *s_p;
}

// The confining folder the path lies below (the deepest one), "" when none.
std::string ConfiningFolderOf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Confining().lock);
    std::string best;
    for (const std::string& f : Confining().folders) {
        const bool below = f == "/"
            ? path.size() > 1 && path[0] == '/'
            : path.size() > f.size() + 1 && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
        if (below && f.size() > best.size())
            best = f;
    }
    return best;
}

// The folder at rel below nRootFd, every piece without following a link and never above the
// root. -1 with errno set (ELOOP for a link, EXDEV for "..").
int OpenBeneath(int nRootFd, const std::string& rel)
{
    if (rel.empty())
        return fcntl(nRootFd, F_DUPFD_CLOEXEC, 0);
    static std::atomic<bool> s_bNoOpenat2{false};
    if (!s_bNoOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, nRootFd, rel.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
            return -1;
        // Not available here (an old kernel or a filter): walk the pieces instead.
        s_bNoOpenat2.store(true, std::memory_order_relaxed);
    }
    int fd = fcntl(nRootFd, F_DUPFD_CLOEXEC, 0);
    size_t pos = 0;
    while (fd >= 0 && pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos)
            slash = rel.size();
        const std::string piece = rel.substr(pos, slash - pos);
        pos = slash + 1;
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            close(fd);
            errno = EXDEV;
            return -1;
        }
        // O_DIRECTORY | O_NOFOLLOW: a link here fails (ENOTDIR or ELOOP), it is never entered.
        const int next = openat(fd, piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        if (next < 0) {
            struct stat st;
            if (fstatat(fd, piece.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                err = ELOOP;
        }
        close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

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

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

int Refuse(int fd, DWORD code)
{
    if (fd >= 0)
        close(fd);
    SetLastError(code);
    return -1;
}

// TRUE when, at this instant, the name is the open file's one and only name: then no other
// name (an outside file's) reaches the file. Looked up after the open, through the entry, so a
// second name dropped between the open and a check on the descriptor cannot pass.
bool IsOnlyNameOf(int fd, const CParent& parent)
{
    // One name on the descriptor before and after, and the name that one: a link count that
    // moves meanwhile fails the check.
    struct stat stBefore;
    struct stat stName;
    struct stat stAfter;
    return fstat(fd, &stBefore) == 0 && stBefore.st_nlink == 1 &&
        fstatat(parent.Fd(), parent.Name().c_str(), &stName, AT_SYMLINK_NOFOLLOW) == 0 &&
        stName.st_dev == stBefore.st_dev && stName.st_ino == stBefore.st_ino && stName.st_nlink == 1 &&
        fstat(fd, &stAfter) == 0 && stAfter.st_nlink == 1 && stAfter.st_ctim.tv_sec == stBefore.st_ctim.tv_sec &&
        stAfter.st_ctim.tv_nsec == stBefore.st_ctim.tv_nsec;
}

// The checks every opened name passes, on the descriptor.
int CheckOpened(int fd, const CParent& parent, OPEN_PURPOSE ePurpose, bool bNew)
{
    struct stat st;
    if (const int err = CheckOpenedFile(fd, false, st)) {
        if (err != EINVAL)
            return Refuse(fd, ErrnoToLastError(err));
        return Refuse(fd, S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_CANT_ACCESS_FILE);
    }
    if (ePurpose == FOR_WRITE && !bNew) {
        // Refused also for a privileged user, as the program's code (clear the flag, try again)
        // relies on it.
        if (IsReadOnlyMode(st.st_mode))
            return Refuse(fd, ERROR_ACCESS_DENIED);
        // A second name is someone else's way into the same file.
        if (!IsOnlyNameOf(fd, parent))
            return Refuse(fd, ERROR_CANT_ACCESS_FILE);
    }
    return fd;
}

}  // namespace

int CheckOpenedFile(int fd, bool bOneLink, struct stat& st)
{
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        st = {};
        return err;
    }
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (bOneLink && st.st_nlink != 1)
        return EMLINK;
    // A regular file never blocks: read and written as usual from here on.
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK))
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return 0;
}

CParent::~CParent()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CParent::Open(const std::string& path)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_path = StripTrailingSlashes(path);
    std::string folder;
    SplitParent(m_path, folder, m_name);
    if (m_name.empty() || m_name == "/" || m_name == "." || m_name == "..") {
        errno = EINVAL;
        return false;
    }
    const std::string root = ConfiningFolderOf(m_path);
    if (root.empty()) {
        m_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return m_fd >= 0;
    }
    // The confining folder itself is where the program was put; only what lies below it is
    // walked without links.
    const int rootFd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    const std::string rel =
        folder.size() > root.size() ? folder.substr(root == "/" ? 1 : root.size() + 1) : std::string();
    m_fd = OpenBeneath(rootFd, rel);
    const int err = errno;
    close(rootFd);
    errno = err;
    return m_fd >= 0;
}

bool CParent::StatEntry(struct stat& st) const { return fstatat(m_fd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; }

DWORD OpenErrorCode(int err, bool bParentMissing)
{
    switch (err) {
        case ENOENT: return bParentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case ENXIO:
        case ENODEV:
        case ETXTBSY: return ERROR_CANT_ACCESS_FILE;
        case EXDEV: return ERROR_CANT_RESOLVE_FILENAME;
        default: return ErrnoToLastError(err);
    }
}

int OpenExisting(const CParent& parent, int nAccess, OPEN_PURPOSE ePurpose)
{
    int fd;
    do
        fd = openat(parent.Fd(), parent.Name().c_str(), nAccess | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Refuse(-1, OpenErrorCode(errno, false));
    return CheckOpened(fd, parent, ePurpose, false);
}

int CreateNew(const CParent& parent, int nAccess, mode_t mode)
{
    int fd;
    do
        fd = openat(parent.Fd(), parent.Name().c_str(), nAccess | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Refuse(-1, OpenErrorCode(errno, false));
    return CheckOpened(fd, parent, FOR_WRITE, true);
}

int CreateUnique(int nDirFd, const std::string& strBaseName, mode_t mode, std::string& strCreated)
{
    for (int i = 0; i < 100; ++i) {
        strCreated = UniqueName(strBaseName);
        const int fd = openat(nDirFd, strCreated.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool ReplaceAt(int nDirFd, const std::string& strName, const std::string& strTempBase, const void* pData,
               size_t nLength, mode_t mode, bool bForceMode)
{
    std::string strTemp;
    const int fd = CreateUnique(nDirFd, strTempBase, mode, strTemp);
    if (fd < 0)
        return false;
    bool bOk = (!bForceMode || fchmod(fd, mode) == 0) && WriteAll(fd, static_cast<const char*>(pData), nLength) &&
        fsync(fd) == 0;
    int err = bOk ? 0 : errno;
    if (close(fd) != 0 && bOk) {
        bOk = false;
        err = errno;
    }
    // The rename is the commit point: it replaces the entry itself, never what it points to.
    if (bOk && renameat(nDirFd, strTemp.c_str(), nDirFd, strName.c_str()) != 0) {
        bOk = false;
        err = errno;
    }
    if (!bOk) {
        unlinkat(nDirFd, strTemp.c_str(), 0);
        errno = err;
    }
    return bOk;
}

bool ChangeMode(const std::string& path, mode_t (*pfnMode)(mode_t))
{
    CParent parent;
    if (!parent.Open(path)) {
        SetLastError(OpenErrorCode(errno, errno == ENOENT));
        return false;
    }
    int fd = openat(parent.Fd(), parent.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = openat(parent.Fd(), parent.Name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(OpenErrorCode(errno, false));
        return false;
    }
    struct stat st;
    DWORD code = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0)
        code = ErrnoToLastError(errno);
    else if (S_ISLNK(st.st_mode))
        code = ERROR_CANT_RESOLVE_FILENAME;
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        code = ERROR_CANT_ACCESS_FILE;
    else if (S_ISREG(st.st_mode) && !IsOnlyNameOf(fd, parent))
        code = ERROR_CANT_ACCESS_FILE;
    if (code == ERROR_SUCCESS) {
        const mode_t newMode = pfnMode(st.st_mode & 07777);
        if (newMode != (st.st_mode & 07777)) {
            int r = fchmod(fd, newMode);
            if (r != 0 && errno == EBADF) {
                // A file this process may not read was opened O_PATH: its /proc name reaches the
                // same inode, never a link (the descriptor is of the file itself).
                char procPath[64];
                std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
                r = chmod(procPath, newMode);
            }
            if (r != 0)
                code = ErrnoToLastError(errno);
        }
    }
    close(fd);
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return false;
    }
    return true;
}

void AddConfining(const std::string& folder)
{
    const std::string f = StripTrailingSlashes(folder);
    if (f.empty() || f[0] != '/')
        return;
    std::lock_guard<std::mutex> lock(Confining().lock);
    if (std::find(Confining().folders.begin(), Confining().folders.end(), f) == Confining().folders.end())
        Confining().folders.push_back(f);
}

void RemoveConfining(const std::string& folder)
{
    const std::string f = StripTrailingSlashes(folder);
    std::lock_guard<std::mutex> lock(Confining().lock);
    auto& v = Confining().folders;
    v.erase(std::remove(v.begin(), v.end(), f), v.end());
}

}  // namespace safefile
