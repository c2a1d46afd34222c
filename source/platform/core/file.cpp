// CFile over a POSIX descriptor (sharing kept with flock), CStdioFile's text mode, CFileException.
#include "platform/core/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/codepage.h"
#include "platform/core/lasterror.h"
#include "platform/core/safefile.h"
#include "platform/core/syspath.h"

namespace {

struct CAUSE_TEXT {
    int cause;
    const char16_t* text;
};

// GetErrorMessage searches this table linearly by cause. A cause that is not listed gives an empty
// reason, which then falls back to the generic text.
const CAUSE_TEXT kCauseTexts[] = {
    {CFileException::none, u"No error occurred."},
    {CFileException::genericException, u"An unspecified error occurred."},
    {CFileException::fileNotFound, u"The file could not be located."},
    {CFileException::badPath, u"All or part of the path is invalid."},
    {CFileException::tooManyOpenFiles, u"The permitted number of open files was exceeded."},
    {CFileException::accessDenied, u"The file could not be accessed."},
    {CFileException::invalidFile, u"There was an attempt to use an invalid file handle."},
    {CFileException::removeCurrentDir, u"The current working directory cannot be removed."},
    {CFileException::directoryFull, u"There are no more directory entries."},
    {CFileException::badSeek, u"There was an error trying to set the file pointer."},
    {CFileException::hardIO, u"There was a hardware error."},
    {CFileException::sharingViolation, u"The file is in use by another open."},
    {CFileException::lockViolation, u"There was an attempt to lock a region that was already locked."},
    {CFileException::diskFull, u"The disk is full."},
    {CFileException::endOfFile, u"The end of file was reached."},
};

}  // namespace

void CException::Delete()
{
    // Only exceptions with m_bAutoDelete set are freed; AfxThrowFileException sets it on the ones
    // it allocates.
    if (m_bAutoDelete)
        delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0)
        return FALSE;
    CString text = GetErrorMessage();
    // One slot is kept for the terminator. With nMaxError 5 and text "abcdefg", "abcd" is written
    // and TRUE is returned, even though the text was cut.
    UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), nMaxError - 1);
    std::copy(text.GetString(), text.GetString() + n, lpszError);
    lpszError[n] = 0;
    return text.IsEmpty() ? FALSE : TRUE;
}

// The base class has no text, so its buffer form always returns FALSE.
CString CException::GetErrorMessage() const { return CString(); }

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName)
{}

CString CFileException::GetErrorMessage() const
{
    CString reason;
    // A real OS error (neither 0 nor -1) takes precedence and uses the system's text. For file
    // "a.txt" with fileNotFound and -1, the result is "a.txt: The file could not be located."
    if (m_lOsError != -1 && m_lOsError != 0)
        reason = GetSystemErrorText(static_cast<DWORD>(m_lOsError));
    else
        for (const CAUSE_TEXT& t : kCauseTexts)
            if (t.cause == m_cause)
                reason = t.text;
    if (reason.IsEmpty())
        reason = u"An unspecified error occurred.";
    return m_strFileName.IsEmpty() ? reason : m_strFileName + u": " + reason;
}

int CFileException::OsErrorToException(LONG lOsError)
{
    // Several codes collapse into one cause: ERROR_FILE_EXISTS and ERROR_WRITE_PROTECT become
    // accessDenied, and ERROR_INVALID_PARAMETER becomes badSeek.
    switch (static_cast<DWORD>(lOsError)) {
        case ERROR_SUCCESS: return none;
        case ERROR_FILE_NOT_FOUND: return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return badPath;
        case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME: return accessDenied;
        case ERROR_INVALID_HANDLE: return invalidFile;
        case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
        case ERROR_INVALID_PARAMETER: return badSeek;
        case ERROR_IO_DEVICE:
        case ERROR_NOT_READY: return hardIO;
        case ERROR_SHARING_VIOLATION: return sharingViolation;
        case ERROR_LOCK_VIOLATION: return lockViolation;
        case ERROR_DISK_FULL: return diskFull;
        case ERROR_HANDLE_EOF: return endOfFile;
        default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName)
{
    AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
{
    // A pointer is thrown; the catcher releases it with Delete, which frees it because
    // m_bAutoDelete is set.
    CFileException* e = new CFileException(cause, lOsError, lpszFileName);
    e->m_bAutoDelete = TRUE;
    throw e;
}

CFile::CFile() = default;

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags)
{
    // Open fills this local exception, and its fields are rethrown as a heap exception with the
    // same cause, code and name.
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e))
        AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile()
{
    // Abort ignores close errors, so destruction never throws.
    if (m_hFile != hFileNull)
        Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    // Reopening an open object first closes the previous descriptor, discarding any close error.
    if (m_hFile != hFileNull)
        Abort();
    m_strFileName = lpszFileName;
    m_nOpenFlags = nOpenFlags;
    // Every failure path sets the last error and, when pError is given, records the cause, code
    // and name in it.
    auto fail = [&](DWORD code) -> BOOL {
        SetLastError(code);
        if (pError) {
            pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(code));
            pError->m_lOsError = static_cast<LONG>(code);
            pError->m_strFileName = m_strFileName;
        }
        return FALSE;
    };
    if (!lpszFileName || !*lpszFileName)
        return fail(ERROR_PATH_NOT_FOUND);

    const std::string path = SysPath(m_strFileName);
    const UINT access = nOpenFlags & 0x3;
    const bool wantsWrite = access != modeRead;
    // modeCreate truncates unless modeNoTruncate or modeCreateNew is also set. So
    // modeCreate|modeWrite empties an existing file, and modeCreate|modeNoTruncate keeps its
    // contents.
    const bool truncate = (nOpenFlags & modeCreate) && !(nOpenFlags & (modeNoTruncate | modeCreateNew));
    safefile::CParent parent;
    if (!parent.Open(path)) {
        const int err = errno;
        // ENOENT or ENOTDIR from opening the parent become path-not-found; other errno values go
        // through safefile::OpenErrorCode.
        return fail(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : safefile::OpenErrorCode(err, true));
    }
    // A name ending in "/" never opens a file. A directory there gives access denied, and anything
    // else gives path not found.
    if (path.size() > 1 && path.back() == '/') {
        struct stat entry;
        return fail(parent.StatEntry(entry) && S_ISDIR(entry.st_mode) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    }
    const int accessFlags = access == modeWrite ? O_WRONLY : access == modeReadWrite ? O_RDWR : O_RDONLY;
    const safefile::OPEN_PURPOSE purpose = wantsWrite || truncate ? safefile::FOR_WRITE : safefile::FOR_READ;
    // An existing file is opened as it is; a missing one is made new, so a name planted between
    // the two tries fails the open instead of being written through.
    int fd = -1;
    // modeCreateNew only ever creates, so an existing name fails as ERROR_FILE_EXISTS and the loop
    // below is skipped.
    if (nOpenFlags & modeCreateNew) {
        fd = safefile::CreateNew(parent, accessFlags, 0666);
        if (fd < 0)
            return fail(GetLastError() == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : GetLastError());
    }
    // Up to three rounds of open-existing then create-new. A create that finds the name already
    // taken starts another round to open what appeared. The loop stops on success, on any error
    // other than not-found, without modeCreate, or on a create error other than already-exists.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = safefile::OpenExisting(parent, accessFlags, purpose);
        if (fd >= 0 || GetLastError() != ERROR_FILE_NOT_FOUND || !(nOpenFlags & modeCreate))
            break;
        fd = safefile::CreateNew(parent, accessFlags, 0666);
        if (fd < 0 && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (fd < 0)
        return fail(GetLastError());
    const UINT share = nOpenFlags & 0x70;
    const bool exclusive = share == shareCompat || share == shareExclusive;
    // Share modes compat and exclusive take an exclusive lock, and any other share mode takes a
    // shared one. Only a conflicting lock (EWOULDBLOCK) fails the open; other flock errors leave
    // the file open without a lock.
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return fail(ERROR_SHARING_VIOLATION);
    }
    // Truncate only once the file is ours, never under another open's feet.
    if (truncate && ftruncate(fd, 0) != 0) {
        int err = errno;
        close(fd);
        return fail(ErrnoToLastError(err));
    }
    m_hFile = fd;
    return TRUE;
}

void CFile::ThrowErrno(int err) const
{
    // errno is mapped to the Windows-style code, stored as the last error, and thrown with the
    // matching cause.
    DWORD code = ErrnoToLastError(err);
    SetLastError(code);
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(code)), static_cast<LONG>(code),
                          m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    char* p = static_cast<char*>(lpBuf);
    UINT done = 0;
    // Short reads and EINTR are retried, so fewer than nCount bytes are returned only at end of
    // file.
    while (done < nCount) {
        ssize_t n = read(m_hFile, p + done, nCount - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno);
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    const char* p = static_cast<const char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        ssize_t n = write(m_hFile, p + done, nCount - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno);
        // A write that moves no bytes would loop forever, so it is reported as a full disk.
        if (n == 0)
            ThrowErrno(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    // Any nFrom other than begin or current seeks from the end.
    int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : SEEK_END;
    off_t pos = lseek(m_hFile, static_cast<off_t>(lOff), whence);
    // Every lseek failure is reported as badSeek with ERROR_INVALID_PARAMETER, whatever errno
    // says.
    if (pos < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
    }
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    struct stat st;
    if (fstat(m_hFile, &st) != 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG dwNewLen)
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    if (ftruncate(m_hFile, static_cast<off_t>(dwNewLen)) != 0)
        ThrowErrno(errno);
}

ULONGLONG CFile::GetPosition() const
{
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    off_t pos = lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

void CFile::Flush()
{
    if (m_hFile == hFileNull)
        return;
    // Devices and pipes cannot be synchronised; that is not a failure of the data.
    if (fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        ThrowErrno(errno);
}

void CFile::Close()
{
    if (m_hFile == hFileNull)
        return;
    int fd = m_hFile;
    // The handle is cleared before close, so a failing close still leaves the object closed and
    // the destructor does not close again. EINTR is not reported.
    m_hFile = hFileNull;
    if (close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

void CFile::Abort()
{
    if (m_hFile == hFileNull)
        return;
    // The close result is ignored, which lets destructors and error paths call this without
    // throwing.
    close(m_hFile);
    m_hFile = hFileNull;
}

CString CFile::GetFileName() const
{
    int slash = m_strFileName.ReverseFind(u'/');
    // "/a/b.txt" gives "b.txt"; a name without a slash is returned whole.
    return slash >= 0 ? m_strFileName.Mid(slash + 1) : m_strFileName;
}

CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags)
{
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e))
        AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    // Buffered bytes from an earlier file would otherwise be read as this file's data.
    m_readBuf.clear();
    m_readPos = 0;
    return CFile::Open(lpszFileName, nOpenFlags, pError);
}

void CStdioFile::DropReadBuffer()
{
    // Read-ahead leaves the descriptor past what the caller has consumed, so it is moved back by
    // the unread count. With 4096 bytes buffered and m_readPos 100, it seeks back 3996 bytes.
    size_t unread = m_readBuf.size() - m_readPos;
    m_readBuf.clear();
    m_readPos = 0;
    if (unread > 0 && m_hFile != hFileNull)
        lseek(m_hFile, -static_cast<off_t>(unread), SEEK_CUR);
}

bool CStdioFile::FillReadBuffer()
{
    // The buffer is reset only when fully consumed; otherwise the new chunk is appended after the
    // unread bytes. The function returns false at end of file instead of throwing.
    if (m_readPos >= m_readBuf.size()) {
        m_readBuf.clear();
        m_readPos = 0;
    }
    char chunk[4096];
    UINT n = CFile::Read(chunk, sizeof(chunk));
    if (n == 0)
        return false;
    m_readBuf.append(chunk, n);
    return true;
}

BOOL CStdioFile::ReadLine(std::string& line)
{
    line.clear();
    bool any = false;
    for (;;) {
        // Lines may span chunks; text accumulates in `line` until a "\n" is found.
        if (m_readPos >= m_readBuf.size() && !FillReadBuffer())
            break;
        size_t nl = m_readBuf.find('\n', m_readPos);
        any = true;
        if (nl != std::string::npos) {
            line.append(m_readBuf, m_readPos, nl - m_readPos);
            m_readPos = nl + 1;
            // In text mode only a "\r" directly before the "\n" is removed. "ab\r\ncd" gives "ab",
            // then "cd" (a last line without "\n" still returns TRUE), then FALSE.
            if (IsText() && !line.empty() && line.back() == '\r')
                line.pop_back();
            return TRUE;
        }
        line.append(m_readBuf, m_readPos, std::string::npos);
        m_readPos = m_readBuf.size();
    }
    return any ? TRUE : FALSE;
}

BOOL CStdioFile::ReadString(std::string& rString) { return ReadLine(rString); }

BOOL CStdioFile::ReadString(CString& rString)
{
    std::string line;
    BOOL ok = ReadLine(line);
    // The bytes are decoded with CP_ACP. rString is set even when nothing was read, leaving it
    // empty.
    rString = CString(MultiByteToWide(CP_ACP, line));
    return ok;
}

void CStdioFile::WriteString(LPCTSTR lpsz)
{
    if (!lpsz)
        return;
    // The text is encoded with CP_ACP and passes through Write, so in text mode each "\n" is
    // written as "\r\n". A null string writes nothing.
    std::string narrow = WideToMultiByte(CP_ACP, lpsz, WideLength(lpsz));
    Write(narrow.data(), static_cast<UINT>(narrow.size()));
}

void CStdioFile::WriteString(const std::string& s) { Write(s.data(), static_cast<UINT>(s.size())); }

UINT CStdioFile::Read(void* lpBuf, UINT nCount)
{
    char* out = static_cast<char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_readPos >= m_readBuf.size() && !FillReadBuffer())
            break;
        char c = m_readBuf[m_readPos++];
        // In text mode "\r\n" becomes "\n" and a lone "\r" is kept. The look-ahead refills across
        // a chunk boundary, so "a\r\nb" always reads as the 3 bytes "a\nb".
        if (c == '\r' && IsText()) {
            if (m_readPos >= m_readBuf.size())
                FillReadBuffer();
            if (m_readPos < m_readBuf.size() && m_readBuf[m_readPos] == '\n') {
                ++m_readPos;
                c = '\n';
            }
        }
        out[done++] = c;
    }
    return done;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount)
{
    // The read-ahead is dropped first so the write lands at the caller's logical position, not
    // past the buffered bytes.
    DropReadBuffer();
    if (!IsText()) {
        CFile::Write(lpBuf, nCount);
        return;
    }
    const char* p = static_cast<const char*>(lpBuf);
    std::string text;
    // Each "\n" gains a "\r", so "a\nb" writes the 4 bytes "a\r\nb" and an existing "\r\n" becomes
    // "\r\r\n". The extra sixteenth reserved is only a size estimate.
    text.reserve(nCount + nCount / 16);
    for (UINT i = 0; i < nCount; ++i) {
        if (p[i] == '\n')
            text += '\r';
        text += p[i];
    }
    CFile::Write(text.data(), static_cast<UINT>(text.size()));
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom)
{
    DropReadBuffer();
    return CFile::Seek(lOff, nFrom);
}

ULONGLONG CStdioFile::GetPosition() const
{
    // The position is the descriptor's position minus the unread buffered bytes. With the
    // descriptor at 4096 and m_readPos 100 of a 4096-byte buffer, it returns 100. These are raw
    // file bytes, so "\r\n" counts as 2.
    return CFile::GetPosition() - static_cast<ULONGLONG>(m_readBuf.size() - m_readPos);
}

void CStdioFile::SetLength(ULONGLONG dwNewLen)
{
    DropReadBuffer();
    CFile::SetLength(dwNewLen);
}

void CStdioFile::Close()
{
    m_readBuf.clear();
    m_readPos = 0;
    CFile::Close();
}

void CStdioFile::Abort()
{
    m_readBuf.clear();
    m_readPos = 0;
    CFile::Abort();
}
