// Whole-file reads bounded by the caller's cap; files over it are refused unread and reported.
#include "platform/core/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/lasterror.h"
#include "platform/core/readopen.h"
#include "platform/core/rootfolder.h"
#include "platform/core/safefile.h"

namespace {

// Refusals kept for a proc set later; a few are enough to show what went wrong at start.
constexpr size_t kMaxKeptRefusals = 8;

struct REFUSALS {
    std::mutex lock;
    READREFUSALPROC pfnReport = nullptr;
    std::vector<CString> kept;
};

REFUSALS& Refusals()
{
    static REFUSALS s_refusals;
    return s_refusals;
}

void ReportRefusal(const CString& strText)
{
    REFUSALS& r = Refusals();
    READREFUSALPROC pfnReport = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        pfnReport = r.pfnReport;
        if (!pfnReport && r.kept.size() < kMaxKeptRefusals)
            r.kept.push_back(strText);
    }
    if (pfnReport)
        pfnReport(strText);
    else
        std::fprintf(stderr, "%s\n", strText.ToUtf8().c_str());
}

BOOL Fail(int err)
{
    errno = err;
    SetLastError(ErrnoToLastError(err));
    return FALSE;
}

BOOL Refuse(const CString& strName, unsigned long long nSize, size_t nCap, bool bGrew)
{
    CString strText;
    strText.Format(u"%s: %s%llu bytes, more than the %llu bytes such a file holds; treated as damaged, not read",
                   strName.GetString(), bGrew ? u"grew to at least " : u"", nSize,
                   static_cast<unsigned long long>(nCap));
    ReportRefusal(strText);
    errno = EFBIG;
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
}

// Up to nMax bytes from the descriptor's position; FALSE (errno set) on a read error.
BOOL ReadUpTo(int fd, std::string& strBytes, size_t nMax)
{
    char chunk[65536];
    while (strBytes.size() < nMax) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, nMax - strBytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            strBytes.clear();
            return Fail(err);
        }
        if (n == 0)
            break;
        strBytes.append(chunk, static_cast<size_t>(n));
    }
    return TRUE;
}

// The file open at fd from its current position, refused unread when its size passes the cap.
// One byte more than the cap is asked for, so a file that grew (or whose size the file system
// does not tell) is still caught.
BOOL ReadCapped(int fd, const CString& strName, std::string& strBytes, size_t nCap)
{
    strBytes.clear();
    struct stat st;
    if (fstat(fd, &st) != 0)
        return Fail(errno);
    if (!S_ISREG(st.st_mode))
        return Fail(EINVAL);
    const unsigned long long nSize = static_cast<unsigned long long>(std::max<off_t>(st.st_size, 0));
    if (nSize > nCap)
        return Refuse(strName, nSize, nCap, false);
    strBytes.reserve(static_cast<size_t>(nSize));
    if (!ReadUpTo(fd, strBytes, nCap + 1))
        return FALSE;
    if (strBytes.size() <= nCap)
        return TRUE;
    std::string().swap(strBytes);
    return Refuse(strName, nCap + 1, nCap, true);
}

// Reads and closes the descriptor; the errno of the read survives the close.
BOOL ReadAndClose(int fd, const CString& strName, std::string& strBytes, size_t nCap)
{
    const BOOL bRead = ReadCapped(fd, strName, strBytes, nCap);
    const int err = errno;
    close(fd);
    errno = err;
    return bRead;
}

}  // namespace

BOOL ReadWholeFile(const CString& strPath, std::string& strBytes, size_t nCap)
{
    strBytes.clear();
    const int fd = OpenFileForRead(strPath);
    return fd >= 0 && ReadAndClose(fd, strPath, strBytes, nCap);
}

BOOL ReadFileHeadNoFollow(const CString& strPath, std::string& strBytes, size_t nMax)
{
    strBytes.clear();
    const int fd = OpenFileForRead(strPath);
    if (fd < 0)
        return FALSE;
    const BOOL bRead = ReadUpTo(fd, strBytes, nMax);
    close(fd);
    return bRead;
}

BOOL ReadWholeFile(CFile& file, std::string& strBytes, size_t nCap)
{
    strBytes.clear();
    if (!file.IsOpen())
        return Fail(EBADF);
    if (lseek(file.m_hFile, 0, SEEK_SET) != 0)
        return Fail(errno);
    return ReadCapped(file.m_hFile, file.GetFilePath(), strBytes, nCap);
}

BOOL ReadWholeFileBelowRoot(CRootFolder& root, const CString& strRelative, std::string& strBytes, size_t nCap)
{
    strBytes.clear();
    CFolderHandle folder;
    std::string strName;
    if (!root.OpenParent(strRelative, FALSE, folder, strName))
        return FALSE;
    const int fd = openat(folder.Fd(), strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    struct stat st;
    if (safefile::CheckOpenedFile(fd, false, st) != 0) {
        close(fd);
        return Fail(EINVAL);
    }
    return ReadAndClose(fd, root.GetPath() + strRelative, strBytes, nCap);
}

void SetReadRefusalProc(READREFUSALPROC pfnReport)
{
    REFUSALS& r = Refusals();
    std::vector<CString> kept;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.pfnReport = pfnReport;
        if (pfnReport)
            kept.swap(r.kept);
    }
    for (const CString& strText : kept)
        pfnReport(strText);
}
