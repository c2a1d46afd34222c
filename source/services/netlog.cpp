// CNetLog: the levelled file log; callers queue records, a writer thread writes them.
#include "services/netlog.h"

#include <cstdio>

#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "services/public.h"

namespace {

const char16_t* const RECORD_FORMATS[] = {
    u"%s\t%s\t%d\t trace:\r\n\t%s\r\n", u"%s\t%s\t%d\t debug:\r\n\t%s\r\n", u"%s\t%s\t%d\t information:\r\n\t%s\r\n",
    u"%s\t%s\t%d\t error:\r\n\t%s\r\n", u"%s\t%s\t%d\t fault:\r\n\t%s\r\n",
};

void ReportToStderr(const CString& strText) { fprintf(stderr, "%s\n", strText.ToUtf8().c_str()); }

std::atomic<LOGREPORTPROC> s_pfnReport{nullptr};

void Report(const CString& strText)
{
    LOGREPORTPROC pfn = s_pfnReport.load();
    (pfn ? pfn : ReportToStderr)(strText);
}

// Each byte of the narrow name becomes one UTF-16 unit.
CString WidenBytes(const char* psz)
{
    CString str;
    for (const char* p = psz; p && *p; ++p)
        str.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return str;
}

// Names tried for the files of one second before the writer gives up.
constexpr int MAX_NAME_TRIES = 1000;

void CreateFolderIfMissing(const CString& strFolder)
{
    if (GetFileAttributes(strFolder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectory(strFolder);
}

}  // namespace

void SetLogReportProc(LOGREPORTPROC pfnReport) { s_pfnReport.store(pfnReport); }

LOGREPORTPROC GetLogReportProc() { return s_pfnReport.load(); }

CNetLog::CNetLog()
    : m_bStop(false), m_hLockEvent(TRUE, FALSE), m_pWriteThread(nullptr), m_hDataEvent(FALSE, TRUE),
      m_bWriterFailed(false)
{
    m_strLogFolder = GetModuleDir() + u"Log/";
    CreateFolderIfMissing(m_strLogFolder);  // a failure shows when the writer opens its file
    m_hDataEvent.ResetEvent();
    m_hLockEvent.SetEvent();
}

CNetLog::~CNetLog() { Close(); }

void CNetLog::Close()
{
    // Under the queue lock, so no record slips in behind the writer's last batch.
    m_hLockEvent.Lock();
    m_bStop = true;
    m_hLockEvent.SetEvent();
    if (m_pWriteThread) {
        m_hDataEvent.SetEvent();
        WaitForSingleObject(m_pWriteThread->m_hThread, INFINITE);
        delete m_pWriteThread;
        m_pWriteThread = nullptr;
    }
    m_lstLog.clear();
}

CString CNetLog::GetLogFolder() const
{
    CNetLog* self = const_cast<CNetLog*>(this);
    self->m_hLockEvent.Lock();
    const CString strFolder = m_strLogFolder;
    self->m_hLockEvent.SetEvent();
    return strFolder;
}

void CNetLog::SetLogFolder(const CString& strFolder)
{
    m_hLockEvent.Lock();
    m_strLogFolder = strFolder;
    m_hLockEvent.SetEvent();
    CreateFolderIfMissing(strFolder);
}

CString CNetLog::GetLogTime()
{
    CSingleLock lock(&g_csLogTime, TRUE);
    CString strTime;
    try {
        strTime = CTime::GetCurrentTime().Format(u"%y-%m-%d %H:%M:%S");
    } catch (...) {
        strTime.Empty();
    }
    // Appended, not assigned from a literal: g++ 12 warns (-Wrestrict) on the inlined copy.
    if (strTime.IsEmpty())
        strTime.AppendChar(u' ');
    return strTime;
}

void CNetLog::WriteLog(const CString& strMessage, int nLevel, const char* pszSourceFile, int nLine)
{
    if (m_bStop || m_bWriterFailed)
        return;
    CString strRecord;
    try {
        const CString strFile = WidenBytes(pszSourceFile);
        const int nFormat = nLevel < LOG_TRACE ? LOG_TRACE : (nLevel > LOG_FAULT ? LOG_FAULT : nLevel);
        strRecord.Format(RECORD_FORMATS[nFormat], GetLogTime(), strFile, nLine, strMessage);
    } catch (...) {
        strRecord.Empty();  // dropped, but the writer still starts below
    }
    const bool bKeep = nLevel >= LOG_INFORMATION && !strRecord.IsEmpty();

    m_hLockEvent.Lock();
    if (m_bStop) {
        m_hLockEvent.SetEvent();
        return;
    }
    if (!m_pWriteThread) {
        // Started suspended so its object (and handle) stays ours until the destructor's wait.
        m_pWriteThread = AfxBeginThread(LogWriterThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        if (m_pWriteThread) {
            m_pWriteThread->m_bAutoDelete = FALSE;
            m_pWriteThread->ResumeThread();
        }
    }
    if (bKeep && !m_bWriterFailed) {
        try {
            m_lstLog.push_back(strRecord);
            m_hDataEvent.SetEvent();
        } catch (...) {
        }
    }
    m_hLockEvent.SetEvent();
}

UINT CNetLog::LogWriterThread(LPVOID pParam) { return static_cast<CNetLog*>(pParam)->RunWriter(); }

UINT CNetLog::RunWriter()
{
    m_tmFile = CTime::GetCurrentTime();
    BOOL bOpen = OpenLogFile();
    while (bOpen && !m_bStop) {
        m_hDataEvent.Lock();
        // Reset before taking the queue: a record queued after the take sets it again.
        m_hDataEvent.ResetEvent();
        const CTime tmNow = CTime::GetCurrentTime();
        if (tmNow.GetYear() > m_tmFile.GetYear() || tmNow.GetMonth() > m_tmFile.GetMonth() ||
            tmNow.GetDay() > m_tmFile.GetDay()) {
            m_tmFile = tmNow;
            bOpen = OpenLogFile();
        }
        if (bOpen)
            FlushLog();
    }
    if (!bOpen) {
        // Nothing more can be written: stop queueing and free what is queued.
        m_hLockEvent.Lock();
        m_bWriterFailed = true;
        m_lstLog.clear();
        m_hLockEvent.SetEvent();
        return static_cast<UINT>(-1);
    }
    FlushLog();  // what was queued up to the stop
    m_file.Abort();
    return 0;
}

BOOL CNetLog::OpenLogFile()
{
    if (m_file.IsOpen()) {
        try {
            m_file.Flush();
            m_file.Close();
        } catch (CFileException* e) {
            e->Delete();
            m_file.Abort();
        }
    }
    const CString strLogFolder = GetLogFolder();
    CreateFolderIfMissing(strLogFolder);
    const CString strDayFolder = strLogFolder + m_tmFile.Format(u"%y_%m_%d") + u"/";
    CreateFolderIfMissing(strDayFolder);
    // A new file every time, never one that exists: another run started in the same second
    // keeps its records, and a link or anything else planted at the name is never written
    // through. The next free name is taken: "<second>.log", "<second>_1.log", ...
    const CString strBase = strDayFolder + m_tmFile.Format(u"%y_%m_%d_%H_%M_%S");
    CFileException error;
    BOOL bOpen = FALSE;
    for (int i = 0; i < MAX_NAME_TRIES && !bOpen; ++i) {
        CString strPath = strBase;
        if (i > 0)
            strPath.AppendFormat(u"_%d", i);
        strPath += u".log";
        bOpen = m_file.Open(
            strPath, CFile::modeCreateNew | CFile::modeReadWrite | CFile::shareDenyNone | CFile::typeBinary, &error);
        if (!bOpen && error.m_lOsError != static_cast<LONG>(ERROR_FILE_EXISTS))
            break;
    }
    if (!bOpen) {
        const LONG nCode = error.m_lOsError != -1 ? error.m_lOsError : static_cast<LONG>(GetLastError());
        CString strText;
        strText.Format(u"Open log file error with error code:%d", nCode);
        Report(strText);
        return FALSE;
    }
    return TRUE;
}

BOOL CNetLog::FlushLog()
{
    std::list<CString> lstBatch;
    m_hLockEvent.Lock();
    lstBatch.swap(m_lstLog);
    m_hLockEvent.SetEvent();
    if (lstBatch.empty())
        return TRUE;

    std::string bytes;
    for (const CString& strRecord : lstBatch) {
        for (char16_t ch : strRecord.str()) {
            bytes.push_back(static_cast<char>(ch & 0xFF));
            bytes.push_back(static_cast<char>(ch >> 8));
        }
    }
    try {
        m_file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        m_file.Flush();
    } catch (CFileException* e) {
        e->Delete();  // a full disk loses this batch; the next one is tried again
    }
    return TRUE;
}
