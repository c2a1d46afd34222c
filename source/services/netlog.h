// CNetLog: the levelled file log; callers queue records, a writer thread writes them.
//
// Files: "Log/" in the program folder, one folder per day ("%y_%m_%d"), one file per opening
// ("%y_%m_%d_%H_%M_%S.log") in UTF-16LE without byte-order mark. A record is
//     time \t source file \t line \t  level:\r\n\t message\r\n
// with the local time "%y-%m-%d %H:%M:%S" from the clock seam (clock.h). Levels below
// LOG_INFORMATION are formatted and then dropped.
//
// No record is lost: the writer takes the queued records out under the queue lock and writes
// them on its own, so records queued meanwhile wait for the next batch; every record queued
// before the logger's destruction is in the file when the destructor returns.
//
// A log file is always a new file: the name of its second is taken when free, else the next
// free "<second>_<n>.log", so runs started in the same second never empty each other's files,
// and a name planted in advance (a link, anything) is never written through. A "Log" folder that
// is a link is refused by the file layer (below the program folder nothing is followed); the
// writer then reports the failed open. Each record wakes
// the writer. When a log file cannot be opened, the failure is reported once (see
// SetLogReportProc), the writer ends, and later records are dropped instead of piling up.
#pragma once

#include <atomic>
#include <list>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/thread.h"

enum {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFORMATION = 2,
    LOG_ERROR = 3,
    LOG_FAULT = 4,
};

// Shows the writer's failure "Open log file error with error code:%d". The program installs a
// message box here at start-up; the default writes the text to stderr. nullptr restores the
// default. Called on the writer thread.
typedef void (*LOGREPORTPROC)(const CString& strText);
void SetLogReportProc(LOGREPORTPROC pfnReport);
LOGREPORTPROC GetLogReportProc();

// Held while the log time is formatted.
extern CCriticalSection g_csLogTime;

class CNetLog {
public:
    CNetLog();
    virtual ~CNetLog();
    CNetLog(const CNetLog&) = delete;
    CNetLog& operator=(const CNetLog&) = delete;

    // Callers pass __FILE__ and __LINE__ of the calling statement.
    void WriteLog(const CString& strMessage, int nLevel, const char* pszSourceFile, int nLine);

    static UINT LogWriterThread(LPVOID pParam);

    CString GetLogFolder() const;
    // Moves the log to another folder (with a trailing "/"), made when missing; the next log file
    // is opened there. Tests give each process a log folder of its own with it.
    void SetLogFolder(const CString& strFolder);
    // Writes what is queued, closes the file and drops every later record, so nothing that logs
    // late (a static destructor, an atexit handler) makes a log folder again. The destructor
    // does the same.
    void Close();

private:
    BOOL OpenLogFile();
    BOOL FlushLog();
    static CString GetLogTime();
    UINT RunWriter();

    CFile m_file;
    CString m_strLogFolder;
    CTime m_tmFile;
    std::atomic<bool> m_bStop;
    std::list<CString> m_lstLog;
    CEvent m_hLockEvent;
    CWinThread* m_pWriteThread;
    CEvent m_hDataEvent;
    std::atomic<bool> m_bWriterFailed;
};

extern CNetLog g_NetLog;
