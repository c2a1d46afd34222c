// CDownLoadManger: download queue, start rule, ranged resumable workers and their outcomes.
#include "engine/downloadmanger.h"

#include <climits>
#include <memory>
#include <utility>

#include "engine/httpclient.h"
#include "engine/updatemanger.h"
#include "platform/core/clock.h"
#include "platform/core/filesystem.h"
#include "platform/core/folderfile.h"
#include "platform/core/lasterror.h"
#include "platform/core/rootfolder.h"
#include "services/binary.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

constexpr DWORD DOWNLOAD_BUFFER_SIZE = 10240;
constexpr DWORD DOWNLOAD_READ_SIZE = DOWNLOAD_BUFFER_SIZE - 1;
// Reads land one after another in the worker's buffer and reach the package file in writes of
// about this size: a write per 10 kB read costs the file system a third more.
constexpr DWORD PACKAGE_WRITE_BYTES = 256 * 1024;
constexpr DWORD DOWNLOAD_RECEIVE_TIMEOUT = 1000;
constexpr DWORD SIZE_QUERY_TIMEOUT = 10000;
constexpr int DOWNLOAD_ATTEMPTS = 5;
constexpr int DOWNLOAD_EMPTY_READS = 11;
// A server that keeps ending its answers early must not keep a worker for ever: a task fails
// after this many passes without a byte more than before, or this many passes in all.
constexpr int DOWNLOAD_MAX_IDLE_PASSES = 5;
constexpr int DOWNLOAD_MAX_PASSES = 100;

// 64-bit FNV-1a of the address, as the name of the package's own folder.
CString AddressKey(const CString& strURL)
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : strURL.ToUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    CString strKey;
    strKey.Format(u"%08x%08x", static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash & 0xFFFFFFFFu));
    return strKey;
}

// The server's whole size from "Content-Range: bytes */size" (or "bytes a-b/size"); -1 when
// the answer does not say.
LONGLONG ContentRangeTotal(CHttpResponseT* pResponse)
{
    const char* pszRange = pResponse->GetHeader("Content-Range");
    if (!pszRange)
        return -1;
    const std::string strRange(pszRange);
    const size_t slash = strRange.rfind('/');
    if (slash == std::string::npos || slash + 1 >= strRange.size())
        return -1;
    LONGLONG nTotal = 0;
    for (size_t i = slash + 1; i < strRange.size(); ++i) {
        const char c = strRange[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            break;
        if (c < '0' || c > '9' || nTotal > (LLONG_MAX - 9) / 10)
            return -1;
        nTotal = nTotal * 10 + (c - '0');
    }
    return nTotal;
}

// The program folder with a trailing "/"; empty when unknown.
CString ProgramFolder()
{
    CString strApp = GetAppDir();
    if (!strApp.IsEmpty() && strApp[strApp.GetLength() - 1] != u'/')
        strApp += u'/';
    return strApp;
}

BOOL IsProgramFolder(const CString& strBase)
{
    const CString strApp = ProgramFolder();
    return !strApp.IsEmpty() && strBase == strApp;
}

// The folder the download folder is reached from (with a trailing "/"): the program folder when
// the download folder lies below it, as it does in the program; else the folder just above it.
CString DownloadBase(const CString& strDownloadFolder)
{
    const CString strApp = ProgramFolder();
    if (strApp.GetLength() > 1 && strDownloadFolder.GetLength() > strApp.GetLength() &&
        strDownloadFolder.Left(strApp.GetLength()) == strApp)
        return strApp;
    CString strWork = strDownloadFolder;
    while (strWork.GetLength() > 1 && strWork[strWork.GetLength() - 1] == u'/')
        strWork.Delete(strWork.GetLength() - 1);
    const int nSlash = strWork.ReverseFind(u'/');
    return nSlash < 0 ? CString(u"./") : strWork.Left(nSlash + 1);
}

}  // namespace

CDownLoadManger::CDownLoadManger(int nMaxThreads, CUpdateManger* pOwner)
    : m_pOwner(pOwner), m_eventStop(FALSE, FALSE), m_nMaxThreads(nMaxThreads < 1 ? 1 : nMaxThreads),
      m_eventWorkerEnded(FALSE, FALSE)
{}

CDownLoadManger::~CDownLoadManger()
{
    StopAll(TRUE);
    WaitForThreads(m_nThreads);
    DeleteAll(m_lstWaiting, m_csWaiting);
    DeleteAll(m_lstActive, m_csActive);
}

BOOL CDownLoadManger::AddTaskCopy(UPDATE_ITEM item)
{
    if (FindInList(m_lstWaiting, m_csWaiting, item.nID, FALSE) || FindInList(m_lstActive, m_csActive, item.nID, FALSE))
        return FALSE;
    UPDATE_ITEM* pTask = new UPDATE_ITEM(std::move(item));
    if (!AddTask(pTask)) {
        delete pTask;
        return FALSE;
    }
    return TRUE;
}

BOOL CDownLoadManger::AddTask(UPDATE_ITEM* pTask)
{
    // Cleared before the task is visible to a worker, which would otherwise file it as stopped.
    InterlockedExchange(&pTask->nStop, 0);
    if (!AddToList(m_lstWaiting, m_csWaiting, pTask))
        return FALSE;
    if (m_bStarted)
        StartNextThread();
    return TRUE;
}

BOOL CDownLoadManger::Start()
{
    m_bStarted = 1;
    m_eventStop.ResetEvent();
    while (StartNextThread()) {
    }
    return TRUE;
}

BOOL CDownLoadManger::StopAll(BOOL bWait)
{
    m_eventStop.SetEvent();
    for (UPDATE_ITEM* pTask : TakeAllFromList(m_lstWaiting, m_csWaiting)) {
        InterlockedExchange(&pTask->nStop, 1);
        if (m_pOwner)
            m_pOwner->OnDownloadStopped(pTask);
        else
            delete pTask;
    }
    MarkAllStopped(m_lstActive, m_csActive);
    m_bStarted = 0;
    if (bWait)
        WaitForRunning(m_nRunning, m_eventWorkerEnded);
    return TRUE;
}

BOOL CDownLoadManger::Continue(int /*nID*/)
{
    m_eventStop.ResetEvent();
    return StartNextThread();
}

BOOL CDownLoadManger::StopTask(int nID)
{
    if (UPDATE_ITEM* pTask = FindInList(m_lstWaiting, m_csWaiting, nID, TRUE)) {
        InterlockedExchange(&pTask->nStop, 1);
        if (m_pOwner)
            m_pOwner->OnDownloadStopped(pTask);
        else
            delete pTask;
        return TRUE;
    }
    return MarkStopped(m_lstActive, m_csActive, nID);
}

BOOL CDownLoadManger::StartNextThread()
{
    BOOL bClaimed = FALSE;
    return StartWorker(FALSE, bClaimed);
}

BOOL CDownLoadManger::StartWorker(BOOL bOnThisThread, BOOL& bClaimed)
{
    bClaimed = FALSE;
    CSingleLock lock(&m_csStart, TRUE);
    const LONG nRunning = Load(m_nRunning);
    if (Load(m_bPause) || Load(m_nReading) < nRunning - 1 || nRunning >= Load(m_nAllowed) ||
        IsListEmpty(m_lstWaiting, m_csWaiting))
        return FALSE;
    if (WaitForSingleObject(m_eventStop, 0) != WAIT_OBJECT_0) {
        if (bOnThisThread) {
            InterlockedIncrement(&m_nRunning);
            bClaimed = TRUE;
        } else if (!BeginWorker(DownloadThread, this, m_nRunning, m_nThreads,
                                u"Error--Cannot start a download worker")) {
            return FALSE;
        }
    }
    return TRUE;
}

int CDownLoadManger::GetTaskState(int nID)
{
    if (FindInList(m_lstWaiting, m_csWaiting, nID, FALSE))
        return US_WAIT_DOWNLOAD;
    return GetActiveState(m_lstActive, m_csActive, nID, US_DOWNLOADING);
}

int CDownLoadManger::GetTaskSize(int nID)
{
    int nSize = -1;
    if (!FindSizeInList(m_lstWaiting, m_csWaiting, nID, nSize))
        FindSizeInList(m_lstActive, m_csActive, nID, nSize);
    return nSize;
}

int CDownLoadManger::GetTaskCount()
{
    return CountList(m_lstWaiting, m_csWaiting) + CountList(m_lstActive, m_csActive);
}

DWORD CDownLoadManger::GetHttpFileSize(const CString& strURL)
{
    CHttpClient client;
    client.SetRangeStart(0);
    client.SetReceiveTimeout(SIZE_QUERY_TIMEOUT);
    const std::unique_ptr<CHttpResponseT> pResponse(client.RequestGet(strURL, FALSE));
    if (!pResponse)
        return 0;
    DWORD dwLength = 0;
    if (!pResponse->GetContentLength(dwLength) || dwLength == 0xFFFFFFFF)
        dwLength = 0;
    return dwLength;
}

CString CDownLoadManger::GetPackagePath(const CString& strDownloadFolder, const CString& strURL)
{
    CString strAddress = strURL;
    strAddress.Replace(u'\\', u'/');
    const CString strName = strAddress.Mid(strAddress.ReverseFind(u'/') + 1);
    if (!IsPathSegment(strName))
        return CString();
    return strDownloadFolder + AddressKey(strAddress) + u"/" + strName;
}

BOOL CDownLoadManger::IsPackageFolderName(const CString& strName)
{
    // AddressKey's form: sixteen lower-case hex digits.
    if (strName.GetLength() != 16)
        return FALSE;
    for (int i = 0; i < strName.GetLength(); ++i) {
        const char16_t ch = strName[i];
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f')))
            return FALSE;
    }
    return TRUE;
}

BOOL CDownLoadManger::CreateTempFile(UPDATE_ITEM* pTask, CFile& file)
{
    pTask->strURL.Replace(u'\\', u'/');
    CString strPath = GetPackagePath(pTask->strDownloadFolder, pTask->strURL);
    // The download folder and everything below it is reached from the folder it hangs off
    // without following a link, so a link planted at any of its pieces cannot send the
    // package (or the bytes written into it) elsewhere.
    const CString strBase = DownloadBase(pTask->strDownloadFolder);
    if (!IsProgramFolder(strBase) && !CreateFolderPath(strBase))
        return FALSE;
    // The package's own folder is made with the download folder above it, in one pass.
    const CString strFolder =
        strPath.IsEmpty() ? pTask->strDownloadFolder : strPath.Left(strPath.ReverseFind(u'/') + 1);
    // The download folder is the program's own: its names are looked up as they are spelt, so a
    // package's folder costs the same however many entries the download folder holds.
    CRootFolder root;
    if (!root.Open(strBase, FALSE)) {
        // Something that is not a folder where the base should be: the first folder below it
        // cannot be made.
        const CString strBelow = strFolder.Mid(strBase.GetLength());
        const int nSlash = strBelow.Find(u'/');
        CString strText;
        strText.Format(u"Create folder %s failed", strBase + (nSlash < 0 ? strBelow : strBelow.Left(nSlash)));
        g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, __LINE__);
        ShowMessage(strText);
        return FALSE;
    }
    CFolderHandle folder;
    if (!CreateFolderBelow(root, strFolder.Mid(strBase.GetLength()), folder))
        return FALSE;
    BOOL bOpened = FALSE;
    if (strPath.IsEmpty()) {
        // The address does not end in a file name of its own: reported as a file that cannot
        // be created.
        strPath = pTask->strDownloadFolder + pTask->strURL.Mid(pTask->strURL.ReverseFind(u'/') + 1);
        g_NetLog.WriteLog(u"Error--Refused file name from address " + pTask->strURL, LOG_ERROR, __FILE__, __LINE__);
    } else {
        // A link, a special file or a hard-linked file in the package's place is refused, never
        // written into nor waited on.
        bOpened = OpenFileInFolder(file, folder, strPath.Mid(strFolder.GetLength()).ToUtf8(), strPath, TRUE);
        if (!bOpened)
            g_NetLog.WriteLog(u"Error--Package file " + strPath + u" refused: " + GetSystemErrorText(GetLastError()),
                              LOG_ERROR, __FILE__, __LINE__);
    }
    if (bOpened) {
        try {
            file.SeekToEnd();
            pTask->strLocalFile = strPath;
            return TRUE;
        } catch (CFileException* e) {
            e->Delete();
            file.Abort();
        }
    }
    CString strText;
    strText.Format(GetStdTextOrDefault(EngineTextId(0x0045), u"Create file %s failed"), strPath);
    g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, __LINE__);
    ShowMessage(strText);
    return FALSE;
}

UINT CDownLoadManger::DownloadThread(LPVOID pParam)
{
    CDownLoadManger* pThis = static_cast<CDownLoadManger*>(pParam);
    pThis->RunWorker();
    // The worker's last touch of the manager: its destructor waits for this count.
    InterlockedDecrement(&pThis->m_nThreads);
    return 0;
}

void CDownLoadManger::RunWorker()
{
    const std::unique_ptr<BYTE[]> buffer(new BYTE[PACKAGE_WRITE_BYTES]);
    for (;;) {
        UPDATE_ITEM* pTask = nullptr;
        if (WaitForSingleObject(m_eventStop, 0) != WAIT_OBJECT_0)
            pTask = TakeFirstFromList(m_lstWaiting, m_csWaiting);
        if (pTask) {
            AppendToList(m_lstActive, m_csActive, pTask);
            BOOL bAnswered = FALSE;
            {
                CHttpClient client;
                pTask->nDownloadPercent = 0;
                m_pOwner->OnDownloadProgress(pTask, 0);
                DownloadTask(pTask, client, buffer.get(), bAnswered);
            }
            FileOutcome(pTask, bAnswered);
        }
        InterlockedDecrement(&m_nRunning);
        m_eventWorkerEnded.SetEvent();
        if (!pTask)
            return;
        // The first worker started here runs on this thread (a new thread costs more than a
        // small package); any further ones get threads of their own.
        BOOL bNext = FALSE;
        for (;;) {
            BOOL bClaimed = FALSE;
            if (!StartWorker(!bNext, bClaimed))
                break;
            bNext = bNext || bClaimed;
        }
        if (!bNext)
            return;
    }
}

void CDownLoadManger::DownloadTask(UPDATE_ITEM* pTask, CHttpClient& client, BYTE* pBuffer, BOOL& bAnswered)
{
    int nPasses = 0;
    int nIdle = 0;
    LONGLONG nBest = -1;
    while (!IsTaskStopped(pTask)) {
        LONGLONG nStart = 0;
        LONGLONG nEnd = 0;
        if (DownloadPass(pTask, client, pBuffer, bAnswered, nStart, nEnd) == PASS_OUTCOME)
            return;
        if (nBest < 0)
            nBest = nStart;
        if (nEnd > nBest) {
            nBest = nEnd;
            nIdle = 0;
        } else {
            ++nIdle;
        }
        if (++nPasses >= DOWNLOAD_MAX_PASSES || nIdle >= DOWNLOAD_MAX_IDLE_PASSES) {
            CString strLog;
            strLog.Format(u"Error--Get http file %s gave up after %d requests, %d of %d bytes", pTask->strURL, nPasses,
                          static_cast<int>(nEnd), pTask->nSize);
            g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
            return;
        }
    }
}

// The package file of one pass: closed on every way out of the pass (a failed close pauses the
// downloads), unless the pass closed or abandoned it itself.
class CDownLoadManger::CPackageFile {
public:
    explicit CPackageFile(CDownLoadManger& manager) : m_manager(manager) {}
    ~CPackageFile()
    {
        if (m_bOpen)
            m_manager.ClosePackageFile(m_file);
    }
    CPackageFile(const CPackageFile&) = delete;
    CPackageFile& operator=(const CPackageFile&) = delete;

    BOOL Open(UPDATE_ITEM* pTask)
    {
        m_bOpen = m_manager.CreateTempFile(pTask, m_file);
        return m_bOpen;
    }
    BOOL Close()
    {
        m_bOpen = FALSE;
        return m_manager.ClosePackageFile(m_file);
    }
    // Leaves the file as it is on the disk, without the close that could fail again.
    void Abandon()
    {
        m_bOpen = FALSE;
        m_file.Abort();
    }
    CFile& File() { return m_file; }

private:
    CDownLoadManger& m_manager;
    CFile m_file;
    BOOL m_bOpen = FALSE;
};

CDownLoadManger::PASS_RESULT CDownLoadManger::DownloadPass(UPDATE_ITEM* pTask, CHttpClient& client, BYTE* pBuffer,
                                                           BOOL& bAnswered, LONGLONG& nStart, LONGLONG& nEnd)
{
    CPackageFile file(*this);
    LONGLONG nTotal = 0;
    LONGLONG nCur = 0;
    if (!OpenPass(pTask, file, nTotal, nCur))
        return PASS_OUTCOME;
    nStart = nEnd = nCur;

    const std::unique_ptr<CHttpResponseT> pResponse = RequestPackage(pTask, client, nCur);
    if (!pResponse)
        return PASS_OUTCOME;
    bAnswered = TRUE;
    if (!CheckAnswer(pTask, *pResponse, file.File(), nTotal, nCur))
        return PASS_OUTCOME;

    const BOOL bWritten = WriteBody(pTask, *pResponse, file.File(), pBuffer, nTotal, nCur);
    nEnd = nCur;
    if (!bWritten) {
        file.Abandon();
        SetPause(u"Error--Write package file failed " + pTask->strLocalFile);
        return PASS_OUTCOME;
    }
    if (!file.Close() || nCur == nTotal)
        return PASS_OUTCOME;
    return PASS_AGAIN;
}

BOOL CDownLoadManger::OpenPass(UPDATE_ITEM* pTask, CPackageFile& file, LONGLONG& nTotal, LONGLONG& nCur)
{
    if (!file.Open(pTask))
        return FALSE;
    nTotal = pTask->nSize;
    if (nTotal < 1) {
        const DWORD dwSize = GetHttpFileSize(pTask->strURL);
        if (dwSize == 0 || dwSize > static_cast<DWORD>(INT_MAX))
            return FALSE;
        {
            // The page reads the size under this lock while the task is active.
            CSingleLock lock(&m_csActive, TRUE);
            pTask->nSize = static_cast<int>(dwSize);
        }
        nTotal = dwSize;
    }
    try {
        nCur = static_cast<LONGLONG>(file.File().GetLength());
        if (nCur > nTotal || IsOwnPackageName(pTask->strName)) {
            file.File().SetLength(0);
            file.File().SeekToBegin();
            nCur = 0;
        } else if (nCur == nTotal) {
            ReportPercent(pTask, 100);
            return FALSE;
        }
    } catch (CFileException* e) {
        e->Delete();
        file.Abandon();
        SetPause(u"Error--Cannot empty package file " + pTask->strLocalFile);
        return FALSE;
    }
    return TRUE;
}

std::unique_ptr<CHttpResponseT> CDownLoadManger::RequestPackage(UPDATE_ITEM* pTask, CHttpClient& client, LONGLONG nCur)
{
    client.SetRangeStart(static_cast<int>(nCur));
    client.SetReceiveTimeout(DOWNLOAD_RECEIVE_TIMEOUT);
    std::unique_ptr<CHttpResponseT> pResponse;
    for (int i = 0; i < DOWNLOAD_ATTEMPTS && !pResponse && !IsTaskStopped(pTask); ++i)
        pResponse.reset(client.RequestGet(pTask->strURL, FALSE));
    if (IsTaskStopped(pTask))
        pResponse.reset();
    return pResponse;
}

BOOL CDownLoadManger::CheckAnswer(UPDATE_ITEM* pTask, CHttpResponseT& response, CFile& file, LONGLONG& nTotal,
                                  LONGLONG& nCur)
{
    // The status decides before the length: an error page or a 416 must never be taken for a
    // short rest of the package.
    const DWORD dwStatus = response.GetStatus();
    if (dwStatus == 416) {
        const LONGLONG nServer = ContentRangeTotal(&response);
        if (nCur > 0 && nServer == nCur) {
            // The file holds the server's whole package.
            ReportPercent(pTask, 100);
            return FALSE;
        }
        CString strLog;
        strLog.Format(u"Error--Get http file %s refused from %d: the server's size is %d, expected %d", pTask->strURL,
                      static_cast<int>(nCur), static_cast<int>(nServer), static_cast<int>(nTotal));
        g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
        // A file longer than the server's package cannot be part of it.
        if (nServer >= 0 && nServer < nCur)
            EmptyPackageFile(file);
        return FALSE;
    }
    if (dwStatus >= 400) {
        CString strLog;
        strLog.Format(u"Error--Get http file %s status %d", pTask->strURL, static_cast<int>(dwStatus));
        g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    return nCur == 0 || CheckResumedLength(pTask, response, file, nTotal, nCur);
}

BOOL CDownLoadManger::CheckResumedLength(UPDATE_ITEM* pTask, CHttpResponseT& response, CFile& file, LONGLONG& nTotal,
                                         LONGLONG& nCur)
{
    DWORD dwLength = 0;
    if (!response.GetContentLength(dwLength)) {
        dwLength = 0;
        nTotal = 0;
    }
    const LONGLONG nExpected = nCur + static_cast<LONGLONG>(dwLength);
    if (nExpected == nTotal)
        return TRUE;
    const BOOL bLarger = nExpected > nTotal;
    CString strLog;
    strLog.Format(u"Error--Get http file %s size %s when set nozero starting point.True size %d, %d when set starting "
                  u"point %d",
                  pTask->strURL, bLarger ? u"larger" : u"smaller", static_cast<int>(nTotal),
                  static_cast<int>(nExpected), static_cast<int>(nCur));
    if (!bLarger) {
        EmptyPackageFile(file);
        g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
    // A server that ignored the range sends the whole package: write it again from the start.
    const LONGLONG nBack = nExpected - nTotal;
    // More than the whole package: nothing in it can be placed.
    if (nBack > nCur)
        return FALSE;
    try {
        file.Seek(-nBack, CFile::current);
    } catch (CFileException* e) {
        e->Delete();
        return FALSE;
    }
    nCur -= nBack;
    return TRUE;
}

void CDownLoadManger::EmptyPackageFile(CFile& file)
{
    try {
        file.SetLength(0);
    } catch (CFileException* e) {
        e->Delete();
    }
}

BOOL CDownLoadManger::WriteBody(UPDATE_ITEM* pTask, CHttpResponseT& response, CFile& file, BYTE* pBuffer,
                                LONGLONG nTotal, LONGLONG& nCur)
{
    InterlockedIncrement(&m_nReading);
    int nEmpty = 0;
    BOOL bWriteFailed = FALSE;
    // Bytes read and not yet written, at the start of pBuffer. All of them are written before
    // the file is closed and before 100 is reported.
    DWORD dwPending = 0;
    auto writePending = [&]() -> BOOL {
        const DWORD dwCount = dwPending;
        dwPending = 0;
        if (dwCount == 0)
            return TRUE;
        try {
            file.Write(pBuffer, dwCount);
            return TRUE;
        } catch (CFileException* e) {
            e->Delete();
            return FALSE;
        }
    };
    while (!IsTaskStopped(pTask) && nCur < nTotal) {
        if (dwPending > PACKAGE_WRITE_BYTES - DOWNLOAD_READ_SIZE && !writePending()) {
            bWriteFailed = TRUE;
            break;
        }
        const DWORD dwRead = response.ReadContent(pBuffer + dwPending, DOWNLOAD_READ_SIZE);
        if (dwRead == 0) {
            if (++nEmpty >= DOWNLOAD_EMPTY_READS)
                break;
            continue;
        }
        nCur += dwRead;
        dwPending += dwRead;
        if (nCur >= nTotal && !writePending()) {
            bWriteFailed = TRUE;
            break;
        }
        // A body longer than the package is never shown above 100.
        if (nTotal != 0 && nCur != 0 && nCur <= nTotal) {
            const int nPercent = static_cast<int>(nCur * 100 / nTotal);
            if (nPercent != pTask->nDownloadPercent) {
                m_pOwner->OnDownloadProgress(pTask, nPercent);
                pTask->nDownloadPercent = nPercent;
            }
        }
    }
    if (!bWriteFailed && !writePending())
        bWriteFailed = TRUE;
    InterlockedDecrement(&m_nReading);
    return !bWriteFailed;
}

void CDownLoadManger::ReportPercent(UPDATE_ITEM* pTask, int nPercent)
{
    m_pOwner->OnDownloadProgress(pTask, nPercent);
    pTask->nDownloadPercent = nPercent;
}

BOOL CDownLoadManger::ClosePackageFile(CFile& file)
{
    try {
        file.Close();
        return TRUE;
    } catch (CFileException* e) {
        e->Delete();
        file.Abort();
        SetPause(u"Error--Close package file failed " + file.GetFilePath());
        return FALSE;
    }
}

void CDownLoadManger::SetPause(const CString& strWhy)
{
    g_NetLog.WriteLog(strWhy, LOG_ERROR, __FILE__, __LINE__);
    InterlockedExchange(&m_bPause, 1);
}

void CDownLoadManger::FileOutcome(UPDATE_ITEM* pTask, BOOL bAnswered)
{
    BOOL bStopped = FALSE;
    {
        // Taken out and its flag read in one step: a stop request after this finds no task.
        CSingleLock lock(&m_csActive, TRUE);
        m_lstActive.remove(pTask);
        bStopped = IsTaskStopped(pTask);
    }
    if (bStopped) {
        m_pOwner->OnDownloadStopped(pTask);
    } else if (pTask->nDownloadPercent != 100) {
        m_pOwner->OnDownloadFailed(pTask);
        LONG nAllowed = Load(m_nAllowed);
        while (nAllowed > 1 && InterlockedCompareExchange(&m_nAllowed, nAllowed - 1, nAllowed) != nAllowed)
            nAllowed = Load(m_nAllowed);
    } else {
        m_pOwner->OnDownloadComplete(pTask);
        if (bAnswered) {
            LONG nAllowed = Load(m_nAllowed);
            while (nAllowed < m_nMaxThreads &&
                   InterlockedCompareExchange(&m_nAllowed, nAllowed + 1, nAllowed) != nAllowed)
                nAllowed = Load(m_nAllowed);
        }
    }
}
