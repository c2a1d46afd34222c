// Files: CFile (binary), CStdioFile (text mode) and CFileException.
//
// Exceptions are thrown as pointers, as the class library the program is written against does:
//     try { CFile f(path, CFile::modeRead); ... }
//     catch (CFileException* e) { e->Delete(); }
// Every thrown exception is allocated with new and must be released with Delete(). An exception
// object on the stack (passed to Open as pError) is filled but never thrown, and its Delete()
// does nothing.
//
// Sharing: the share flags are kept with an advisory lock (flock) on the open file, so only
// opens through this class (in this or another process) see each other. A "without sharing"
// open (shareExclusive, or no share flag at all, which is shareCompat) makes every other open of
// the file fail with sharingViolation while it is held, and fails itself while any other open
// holds the file. shareDenyNone, shareDenyRead and shareDenyWrite opens take a shared lock:
// they coexist with one another (the finer read/write denials are not kept apart).
//
// Read-only files (no write permission bits) cannot be opened for writing (accessDenied), also
// for a privileged user, as the program relies on that.
//
// Opens never follow a link at the file's name, and below a confining folder (see
// AddConfiningFolder in filesystem.h) at no piece of the path; only regular files are opened
// (a FIFO or a device fails at once, never blocks), a file opened for writing must have one
// link, and a missing file is created with O_EXCL. Such a refusal is an ordinary failure: FALSE
// with the cause accessDenied and the last error ERROR_CANT_RESOLVE_FILENAME (a link) or
// ERROR_CANT_ACCESS_FILE (a special file, a second hard link). Paths are looked up without regard to
// letter case when the exact name is missing (see ResolvePathNoCase in filesystem.h).
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CException {
public:
    explicit CException(BOOL bAutoDelete = FALSE) : m_bAutoDelete(bAutoDelete) {}
    virtual ~CException() = default;
    // Frees an exception that was thrown (allocated with new); does nothing for others.
    void Delete();
    // Copies the message into buf (at most nMaxError units with the zero); FALSE when none.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    virtual CString GetErrorMessage() const;

    BOOL m_bAutoDelete;
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

    using CException::GetErrorMessage;
    // "<file name>: <reason>" or the reason alone when no file name is known.
    CString GetErrorMessage() const override;

    // Maps a last-error code (lasterror.h) to a cause.
    static int OsErrorToException(LONG lOsError);
    // Throws a new CFileException* for a last-error code (none when the code is 0).
    [[noreturn]] static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = nullptr);

    int m_cause;
    LONG m_lOsError;  // last-error code (lasterror.h numbering), -1 when none
    CString m_strFileName;
};

// Throws a new CFileException* with the cause, code and file name.
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // Not in the class library: the file must not exist yet; it is created O_EXCL and the
        // open fails with ERROR_FILE_EXISTS when anything (a link included) has the name.
        modeCreateNew = 0x10000,
    };
    enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };

    static constexpr int hFileNull = -1;

    CFile();
    // Opens the file or throws a CFileException*.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the cause in *pError when given (nothing is thrown).
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    // The number of bytes read (0 at the end of the file). Throws CFileException* on errors.
    virtual UINT Read(void* lpBuf, UINT nCount);
    // Writes all bytes or throws CFileException* (diskFull when the medium is full).
    virtual void Write(const void* lpBuf, UINT nCount);
    // The new position from the start. A position before the start throws badSeek.
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG dwNewLen);
    virtual ULONGLONG GetPosition() const;
    // Writes buffered data and asks the system to put the file on the medium.
    virtual void Flush();
    // Closes the file; throws CFileException* when the system reports a failed close.
    virtual void Close();
    // Closes the file and ignores every error; safe to call on a closed file.
    virtual void Abort();

    CString GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;
    BOOL IsOpen() const { return m_hFile != hFileNull; }

    int m_hFile = hFileNull;  // the system descriptor while open

protected:
    // Throws for the errno value of a failed call on this file.
    [[noreturn]] void ThrowErrno(int err) const;

    CString m_strFileName;
    UINT m_nOpenFlags = 0;
};

// A text-mode file (unless typeBinary is given): lines are read with "\r\n" taken as "\n" and
// written with "\r\n" for every "\n". Wide text is converted with the ANSI code page (CP_ACP,
// the locale's character set). Reading is buffered; Seek, Write and GetPosition account for it.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags);

    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

    // Next line without its "\n" (and without a "\r" in front of it). FALSE at the end of the
    // file when nothing was left; a last line without line end is returned with TRUE.
    BOOL ReadString(CString& rString);
    // The same as bytes, unconverted.
    BOOL ReadString(std::string& rString);
    // Writes the text; in text mode every "\n" becomes "\r\n".
    void WriteString(LPCTSTR lpsz);
    void WriteString(const std::string& s);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    ULONGLONG GetPosition() const override;
    void SetLength(ULONGLONG dwNewLen) override;
    void Close() override;
    void Abort() override;

private:
    bool IsText() const { return (m_nOpenFlags & typeBinary) == 0; }
    void DropReadBuffer();
    bool FillReadBuffer();
    BOOL ReadLine(std::string& line);

    std::string m_readBuf;
    size_t m_readPos = 0;
};
