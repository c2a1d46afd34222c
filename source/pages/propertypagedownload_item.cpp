// CPropertyPageDownLoad: the per-item download path (one worker per offered item that downloads
// its package with resume and installs it), its two messages and the unzip module.
//
// Nothing in the program starts an item worker; these pieces are complete for whoever does.
// Choices of this implementation:
// - A worker's status texts and the failed-install list are shared with the user-interface
//   thread under m_csItems; the last reported percentage is one atomic value.
// - A resumed download counts the bytes already in the file, so its percentage is of the whole
//   package. A 416 answer's body is not read (a server's error page never lands in the finished
//   package); a 200 answer to a ranged request (a server that ignores ranges) starts the file
//   afresh instead of appending the whole package to the part already there.
// - An error status shows its standard reason phrase ("Not Found"); the layer's HTTP client
//   does not keep the server's own phrase.
// - A write that fails (a full disk) ends the worker like a file that cannot be created.
// - Installs stay below the card root, as the package installer's: the archive is read through
//   first and an entry the installer's name checks refuse fails the item with a log record before
//   anything is written. UnzipItemFiles writes from the destination folder opened once, never
//   through a link; the extractor library does the same, and an entry whose path meets a link
//   already below the root is refused before it runs, so such an archive writes nothing at all.
//   The package is opened once for the extractor library: the check and both of the library's
//   passes read that one open, so a file put in its place meanwhile is never extracted.
//   Folders made for the program's own package refuse links too.
// - The download folder's account, serial number and file name must each be one path segment.
// - The two messages carry item pointers; an item that is no longer offered (its records were
//   replaced meanwhile) is not touched, so a late message never reaches a freed record.
// - The unzip module is "libunzip32.so" in the running program's folder.
#include <unistd.h>

#include <algorithm>

#include "engine/myunzip.h"
#include "engine/zipreader.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/library.h"
#include "platform/core/readopen.h"
#include "platform/core/rootfolder.h"
#include "platform/ui/msgbox.h"
#include "services/cardrecords.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

// Bytes of one read of an item's download.
constexpr DWORD ITEM_CHUNK_SIZE = 10239;
constexpr DWORD ITEM_RECEIVE_TIMEOUT = 10000;
constexpr DWORD ITEM_RETRY_PAUSE = 1000;
constexpr DWORD HTTP_RANGE_NOT_SATISFIABLE = 416;

// The last percentage any item worker reported.
std::atomic<int> g_nLastItemPercent{-1};

void LogError(const CString& strText) { g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, __LINE__); }
void LogTrace(const CString& strText) { g_NetLog.WriteLog(strText, LOG_DEBUG, __FILE__, __LINE__); }

void PostItemUpdate(HWND hWnd, LISTVIEWITEM* pItem)
{
    ::PostMessage(hWnd, WM_UPDATE_LIST_ITEM, reinterpret_cast<WPARAM>(pItem), 0);
}

// The page deletes the context; when the page is gone, the worker does.
void PostItemFinished(HWND hWnd, ITEM_THREAD_CONTEXT* pContext)
{
    if (!::PostMessage(hWnd, WM_ITEM_THREAD_FINISHED, reinterpret_cast<WPARAM>(pContext), 0))
        delete pContext;
}

void DropItemContext(UINT, WPARAM wParam, LPARAM) { delete reinterpret_cast<ITEM_THREAD_CONTEXT*>(wParam); }

CString ReasonPhrase(DWORD dwStatus)
{
    switch (dwStatus) {
        case 400: return u"Bad Request";
        case 401: return u"Unauthorized";
        case 403: return u"Forbidden";
        case 404: return u"Not Found";
        case 405: return u"Method Not Allowed";
        case 408: return u"Request Timeout";
        case 410: return u"Gone";
        case 500: return u"Internal Server Error";
        case 501: return u"Not Implemented";
        case 502: return u"Bad Gateway";
        case 503: return u"Service Unavailable";
        case 504: return u"Gateway Timeout";
        default: break;
    }
    CString str;
    str.Format(u"%u", dwStatus);
    return str;
}

// The names of a "|" separated list (empty pieces dropped).
std::vector<CString> SplitNameList(const CString& strList)
{
    std::vector<CString> vecNames;
    int nPos = 0;
    for (CString strName = strList.Tokenize(u"|", nPos); nPos >= 0; strName = strList.Tokenize(u"|", nPos)) {
        if (!strName.IsEmpty())
            vecNames.push_back(strName);
    }
    return vecNames;
}

BOOL ListHoldsName(const std::vector<CString>& vecNames, const CString& strName)
{
    return std::any_of(vecNames.begin(), vecNames.end(),
                       [&](const CString& s) { return s.CompareNoCase(strName.GetString()) == 0; });
}

// TRUE when the path exists as a symbolic link (the folder search reports links as themselves).
BOOL IsLinkPath(const CString& strPath)
{
    CFileFind ff;
    BOOL bMore = ff.FindFile(strPath);
    while (bMore) {
        bMore = ff.FindNextFile();
        if (ff.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT))
            return TRUE;
    }
    return FALSE;
}

// TRUE when some existing piece of strRoot + strRelative below strRoot is a symbolic link.
BOOL HasLinkBelow(const CString& strRoot, const CString& strRelative)
{
    CString strPath = strRoot;
    int nPos = 0;
    for (CString strPiece = strRelative.Tokenize(u"/", nPos); nPos >= 0; strPiece = strRelative.Tokenize(u"/", nPos)) {
        if (!strPath.IsEmpty() && strPath.Right(1) != u"/")
            strPath += u"/";
        strPath += strPiece;
        if (IsLinkPath(strPath))
            return TRUE;
        if (GetFileAttributes(strPath) == INVALID_FILE_ATTRIBUTES)
            return FALSE;
    }
    return FALSE;
}

// The package installer's check: every entry of the open archive names a path below a root that
// the card can hold. The first refused one is logged.
BOOL CheckArchiveEntries(CZipReader& zip, const CString& strArchive)
{
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (zip.GetItem(i, info) && !IsCardEntryPath(info.strName)) {
            LogError(u"Error--Refused entry \"" + info.strName + u"\" in " + strArchive);
            return FALSE;
        }
    }
    return TRUE;
}

// Before the extractor library runs: the archive open on fd passes the zip reader's checks, the
// names are checked, and no entry may lead through a link that is already below the root (the
// library would refuse it only when it gets there).
BOOL CheckArchiveForLibrary(int fd, const CString& strArchive, const CString& strRoot)
{
    CZipReader zip;
    if (!zip.OpenDescriptor(fd)) {
        LogError(u"Error--Open zip file failed: " + strArchive + u" (" + zip.GetOpenFaultText() + u")");
        return FALSE;
    }
    BOOL bOk = CheckArchiveEntries(zip, strArchive);
    ZIP_ENTRY_INFO info;
    for (int i = 0; bOk && i < zip.GetCount(); ++i) {
        if (zip.GetItem(i, info) && HasLinkBelow(strRoot, info.strName)) {
            LogError(u"Error--Refused entry \"" + info.strName + u"\" (symbolic link on its path) in " + strArchive);
            bOk = FALSE;
        }
    }
    zip.Close();
    return bOk;
}

CPropertyPageDownLoad::PACKAGECHECKEDHOOK& PackageCheckedHook()
{
    static CPropertyPageDownLoad::PACKAGECHECKEDHOOK s_hook;
    return s_hook;
}

CPropertyPageDownLoad::PACKAGECHECKEDHOOK& PackageOpenedHook()
{
    static CPropertyPageDownLoad::PACKAGECHECKEDHOOK s_hook;
    return s_hook;
}

// A package opened for reading, closed with the object.
class CPackageDescriptor {
public:
    explicit CPackageDescriptor(const CString& strPath) : m_fd(OpenFileForRead(strPath)) {}
    ~CPackageDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CPackageDescriptor(const CPackageDescriptor&) = delete;
    CPackageDescriptor& operator=(const CPackageDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

void CPropertyPageDownLoad::SetPackageCheckedHook(PACKAGECHECKEDHOOK hook) { PackageCheckedHook() = std::move(hook); }

void CPropertyPageDownLoad::SetPackageOpenedHook(PACKAGECHECKEDHOOK hook) { PackageOpenedHook() = std::move(hook); }

// --- Shared item state -----------------------------------------------------------------------

void CPropertyPageDownLoad::SetItemStatus(LISTVIEWITEM* pItem, const CString& strStatus)
{
    CSingleLock lock(&m_csItems, TRUE);
    pItem->m_strStatus = strStatus;
}

CString CPropertyPageDownLoad::GetItemStatus(LISTVIEWITEM* pItem)
{
    CSingleLock lock(&m_csItems, TRUE);
    return pItem->m_strStatus;
}

BOOL CPropertyPageDownLoad::IsUserStop() const
{
    if (m_bItemsClosing.load() != 0)
        return TRUE;
    return std::atomic_ref<int>(m_pParent->m_bUserStop).load() != 0;
}

CPropertyPageDownLoad::ITEM_WORKERS_GUARD::~ITEM_WORKERS_GUARD() { pPage->EndItemWorkers(); }

void CPropertyPageDownLoad::OnDestroy()
{
    EndItemWorkers();
    CDialog::OnDestroy();
}

void CPropertyPageDownLoad::EndItemWorkers()
{
    if (m_bItemsClosing.exchange(1) != 0)
        return;
    // No finished message will be handled any more: the workers end on the stop (a read waits at
    // most the receive time-out) and their threads are freed here. The queues go with the page,
    // as the main dialog frees the item records next.
    for (std::vector<LISTVIEWITEM*>* pQueue : {&g_arrRunningItems, &g_arrWaitingItems}) {
        for (LISTVIEWITEM* pItem : *pQueue) {
            if (pItem == nullptr || pItem->m_pThread == nullptr)
                continue;
            WaitForSingleObject(pItem->m_pThread->m_hThread, INFINITE);
            delete pItem->m_pThread;
            pItem->m_pThread = nullptr;
        }
        pQueue->clear();
    }
}

int CPropertyPageDownLoad::GetLastItemPercent() { return g_nLastItemPercent.load(); }

BOOL CPropertyPageDownLoad::IsKnownItem(const LISTVIEWITEM* pItem)
{
    auto holds = [pItem](const std::vector<LISTVIEWITEM*>& vec) {
        return std::find(vec.begin(), vec.end(), pItem) != vec.end();
    };
    if (holds(g_arrRunningItems) || holds(g_arrWaitingItems))
        return TRUE;
    return std::any_of(theApp.m_mapSoftItems.begin(), theApp.m_mapSoftItems.end(),
                       [&](const auto& entry) { return holds(entry.second); });
}

// --- Queue and workers -----------------------------------------------------------------------

int CPropertyPageDownLoad::ProcessItemQueue(BOOL bStart)
{
    if (!bStart)
        return 0;
    for (LISTVIEWITEM* pItem : g_arrRunningItems) {
        if (IsUserStop()) {
            SetItemStatus(pItem, u"User Stop");
            PostItemUpdate(GetSafeHwnd(), pItem);
        } else {
            StartItemDownload(pItem);
        }
        theApp.m_bItemWorkerStarted = 1;
    }
    return 0;
}

void CPropertyPageDownLoad::StartItemDownload(LISTVIEWITEM* pItem)
{
    // Two workers would write one file.
    if (pItem->m_pThread != nullptr) {
        LogError(u"Error--Item worker not started, its last one has not finished: " + pItem->m_strTitle);
        return;
    }
    SetDroppedMessageProc(WM_ITEM_THREAD_FINISHED, &DropItemContext);
    auto* pContext = new ITEM_THREAD_CONTEXT;
    pContext->pPage = this;
    pContext->pItem = pItem;
    CWinThread* pThread = AfxBeginThread(&CPropertyPageDownLoad::DownloadItemThread, pContext, THREAD_PRIORITY_NORMAL,
                                         0, CREATE_SUSPENDED);
    if (pThread == nullptr) {
        const DWORD dwError = GetLastError();
        delete pContext;
        theApp.ShowSystemError(dwError);
        return;
    }
    pThread->m_bAutoDelete = FALSE;
    pItem->m_pThread = pThread;
    pThread->ResumeThread();
}

UINT CPropertyPageDownLoad::DownloadItemThread(LPVOID pParam)
{
    auto* pContext = static_cast<ITEM_THREAD_CONTEXT*>(pParam);
    CPropertyPageDownLoad* pPage = pContext->pPage;
    LISTVIEWITEM* pItem = pContext->pItem;
    const HWND hWnd = pPage->GetSafeHwnd();
    pPage->m_nItemBusy = 1;
    // A flag left from an earlier run must not install a part of the package.
    pItem->m_bComplete = 0;
    auto pFile = std::make_unique<CFile>();
    for (;;) {
        if (pPage->IsUserStop()) {
            pPage->ReportUserStop(pContext, nullptr, pFile.get());
            return 0;
        }
        if (!pPage->CreateDownloadFile(pFile.get(), pItem)) {
            CString strStatus;
            strStatus.Format(u"Can't create file for download:%d", static_cast<int>(GetLastError()));
            pPage->SetItemStatus(pItem, strStatus);
            PostItemUpdate(hWnd, pItem);
            PostItemFinished(hWnd, pContext);
            return 0;
        }
        switch (pPage->DownloadItemPart(pContext, *pFile)) {
            case ITEM_PART_NO_ANSWER:
                PostItemUpdate(hWnd, pItem);
                Sleep(ITEM_RETRY_PAUSE);
                continue;
            case ITEM_PART_ENDED: return 0;
            case ITEM_PART_DONE: break;
        }
        if (pPage->IsUserStop()) {
            pPage->ReportUserStop(pContext, nullptr, pFile.get());
            return 0;
        }
        if (pItem->m_bComplete) {
            pPage->FinishItemDownload(pContext, pFile.get());
            return 0;
        }
        // The body ended early: ask again from the new length.
    }
}

int CPropertyPageDownLoad::DownloadItemPart(ITEM_THREAD_CONTEXT* pContext, CFile& file)
{
    LISTVIEWITEM* pItem = pContext->pItem;
    const HWND hWnd = GetSafeHwnd();
    CHttpClient& client = pContext->client;
    const int nStart = static_cast<int>(std::min<ULONGLONG>(file.GetLength(), 0x7FFFFFFF));
    client.SetRangeStart(nStart);
    client.SetReceiveTimeout(ITEM_RECEIVE_TIMEOUT);
    std::unique_ptr<CHttpResponseT> pResponse(client.RequestGet(pItem->m_strUrl));
    if (!pResponse)
        return ITEM_PART_NO_ANSWER;
    const DWORD dwStatus = pResponse->GetStatus();
    DWORD dwContent = 0;
    if (!pResponse->GetContentLength(dwContent))
        dwContent = 0;
    if (dwStatus == HTTP_RANGE_NOT_SATISFIABLE) {
        // The file was whole already; the answer's body is an error page, not package data.
        pItem->m_bComplete = 1;
        return ITEM_PART_DONE;
    }
    if (dwStatus >= 400) {
        SetItemStatus(pItem, ReasonPhrase(dwStatus));
        PostItemUpdate(hWnd, pItem);
        file.Abort();
        if (!pItem->m_strLocalFile.IsEmpty() && FileExists(pItem->m_strLocalFile))
            DeleteFile(pItem->m_strLocalFile);
        pResponse.reset();
        PostItemFinished(hWnd, pContext);
        return ITEM_PART_ENDED;
    }
    // Percentages are of the whole package: the bytes already in the file count.
    ULONGLONG nTotal = dwContent + static_cast<ULONGLONG>(nStart);
    ULONGLONG nReceived = static_cast<ULONGLONG>(nStart);
    std::vector<BYTE> buffer(ITEM_CHUNK_SIZE);
    try {
        if (nStart > 0 && dwStatus == 200) {
            // The server sent the whole package: the file starts again.
            file.SetLength(0);
            file.SeekToBegin();
            nTotal = dwContent;
            nReceived = 0;
        }
        while (!IsUserStop()) {
            const DWORD dwRead = pResponse->ReadContent(buffer.data(), ITEM_CHUNK_SIZE);
            if (dwRead == 0)
                break;
            file.Write(buffer.data(), dwRead);
            file.Flush();
            nReceived += dwRead;
            if (nTotal != 0)
                ReportItemPercent(pItem, static_cast<int>(nReceived * 100 / nTotal));
        }
    } catch (CFileException* e) {
        CString strStatus;
        strStatus.Format(u"Can't create file for download:%d", static_cast<int>(e->m_lOsError));
        LogError(u"Error--Writing " + pItem->m_strLocalFile + u" failed: " + e->GetErrorMessage());
        e->Delete();
        file.Abort();
        pResponse.reset();
        SetItemStatus(pItem, strStatus);
        PostItemUpdate(hWnd, pItem);
        PostItemFinished(hWnd, pContext);
        return ITEM_PART_ENDED;
    }
    return ITEM_PART_DONE;
}

void CPropertyPageDownLoad::ReportItemPercent(LISTVIEWITEM* pItem, int nPercent)
{
    if (g_nLastItemPercent.exchange(nPercent) == nPercent)
        return;
    CString strStatus;
    strStatus.Format(u"Downloading ... %d", nPercent);
    strStatus += u"%";
    if (nPercent == 100) {
        pItem->m_bComplete = 1;
        strStatus = u"Download completed";
    }
    SetItemStatus(pItem, strStatus);
    PostItemUpdate(GetSafeHwnd(), pItem);
}

void CPropertyPageDownLoad::FinishItemDownload(ITEM_THREAD_CONTEXT* pContext, CFile* pFile)
{
    std::string strName;
    CStringToMultiByte(pContext->pItem->m_strTitle, strName);
    {
        // Kept there until the finished message sees the install complete.
        CSingleLock lock(&m_csItems, TRUE);
        // A worker takes the names as held; the card is looked at on the user-interface thread.
        std::list<std::string>& lstFailed = m_lstFailUpdate.Held();
        if (!ListContainsNoCase(lstFailed, strName)) {
            lstFailed.push_back(strName);
            CardRecordsChanged();
        }
    }
    pFile->Abort();
    InstallItem(pContext);
    PostItemFinished(GetSafeHwnd(), pContext);
}

void CPropertyPageDownLoad::ReportUserStop(ITEM_THREAD_CONTEXT* pContext, CHttpResponseT* pResponse, CFile* pFile)
{
    LISTVIEWITEM* pItem = pContext->pItem;
    pItem->m_bComplete = 0;
    SetItemStatus(pItem, u"User Stop");
    const HWND hWnd = GetSafeHwnd();
    PostItemUpdate(hWnd, pItem);
    delete pResponse;
    if (pFile != nullptr)
        pFile->Abort();
    // Nothing of the client stays open between its requests; closing it only forgets the range.
    pContext->client.SetRangeStart(-1);
    PostItemFinished(hWnd, pContext);
}

BOOL CPropertyPageDownLoad::CreateDownloadFile(CFile* pFile, LISTVIEWITEM* pItem)
{
    if (pFile->IsOpen())
        pFile->Abort();
    static CCriticalSection* s_pLock = new CCriticalSection;
    CSingleLock lock(s_pLock, TRUE);
    const CString strAccount = theApp.m_strAccount;
    const CString strSerial = theApp.m_strCurrentSN;
    const CString strUrl = pItem->m_strUrl;
    const CString strName = strUrl.Mid(strUrl.ReverseFind(u'/') + 1);
    if (!IsPathSegment(strAccount) || !IsPathSegment(strSerial) || !IsPathSegment(strName)) {
        LogError(u"Error--Refused download folder or file name for " + strUrl);
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    CString strFolder = theApp.m_strDownloadPath;
    if (strFolder.IsEmpty() || strFolder.Right(1) != u"/")
        strFolder += u"/";
    const CString strFolders[] = {strFolder, strFolder + strAccount + u"/",
                                  strFolder + strAccount + u"/" + strSerial + u"/",
                                  strFolder + strAccount + u"/" + strSerial + u"/download/"};
    for (const CString& str : strFolders) {
        if (GetFileAttributes(str) == INVALID_FILE_ATTRIBUTES && !CreateDirectory(str))
            return FALSE;
    }
    pItem->m_strLocalFile = strFolders[3] + strName;
    CFileException error;
    if (!pFile->Open(pItem->m_strLocalFile,
                     CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareDenyNone |
                         CFile::typeBinary,
                     &error)) {
        pItem->m_strLocalFile.Empty();
        CString strTrace;
        strTrace.Format(u"CPropertyPageDownLoad::CreateDownloadFile() %d", static_cast<int>(GetLastError()));
        LogTrace(strTrace);
        return FALSE;
    }
    try {
        pFile->SeekToEnd();
    } catch (CFileException* e) {
        e->Delete();
        pFile->Abort();
        return FALSE;
    }
    return TRUE;
}

// --- Install ---------------------------------------------------------------------------------

BOOL CPropertyPageDownLoad::InstallItem(ITEM_THREAD_CONTEXT* pContext)
{
    if (pContext == nullptr || pContext->pItem == nullptr)
        return FALSE;
    LISTVIEWITEM* pItem = pContext->pItem;
    pItem->m_bComplete = 0;
    const CString strLocal = pItem->m_strLocalFile;
    if (strLocal.GetLength() <= 3)
        return FALSE;
    const HWND hWnd = GetSafeHwnd();

    if (IsOwnPackageName(pItem->m_strTitle)) {
        const CString strFolder = GetAppDir() + u"Update Files/";
        if (!CreateNestedFolders(strFolder))
            return FALSE;
        CString strName = strLocal.Mid(strLocal.ReverseFind(u'/') + 1);
        strName.Replace(u".zip", u".exe");
        const CString strTarget = strFolder + strName;
        // Removes a link as itself, so the copy never writes through one.
        DeleteFile(strTarget);
        // The next start runs it only as the user's own executable that no one else can change.
        const BOOL bCopied = CopyFile(strLocal, strTarget, FALSE) && SetFileOwnerExecutable(strTarget);
        if (!bCopied || !WriteIniValue(u"MANVERSION", u"Version", pItem->m_strVer, strFolder + u"Version.txt")) {
            LogError(u"Error--Staging failed: " + strTarget);
            if (bCopied)
                DeleteFile(strTarget);
            PostItemUpdate(hWnd, pItem);
            return FALSE;
        }
        CWnd* pMain = m_pParent;
        ::MessageBox(pMain != nullptr ? pMain->GetSafeHwnd() : nullptr,
                     u"Please rerun Vexa Update to finish the updating!", u"Vexa Update", MB_OK);
        SetItemStatus(pItem, u"Please rerun Vexa Update to finish updating!");
        PostItemUpdate(hWnd, pItem);
        return TRUE;
    }

    if (strLocal.Right(4) != u".zip") {
        SetItemStatus(pItem, u"Not a zip file");
        PostItemUpdate(hWnd, pItem);
        return FALSE;
    }
    const CString strRoot = theApp.m_strCardPath;
    if (strRoot.IsEmpty()) {
        LogError(u"Error--No card root for " + strLocal);
        PostItemUpdate(hWnd, pItem);
        return FALSE;
    }
    // One open: what is extracted is what was checked.
    const CPackageDescriptor package(strLocal);
    if (package.Get() < 0) {
        LogError(u"Error--Open zip file failed: " + strLocal + u" (" + GetSystemErrorText(GetLastError()) + u")");
        PostItemUpdate(hWnd, pItem);
        return FALSE;
    }
    if (PackageOpenedHook())
        PackageOpenedHook()(strLocal);
    if (!CheckArchiveForLibrary(package.Get(), strLocal, strRoot)) {
        PostItemUpdate(hWnd, pItem);
        return FALSE;
    }
    if (PackageCheckedHook())
        PackageCheckedHook()(strLocal);
    int* pStop = &m_pParent->m_bUserStop;
    CMyUnzip unzip(m_hUnzipDll, this, pItem, pStop,
                   [this](LISTVIEWITEM* p, const CString& strStatus) { SetItemStatus(p, strStatus); });
    pItem->m_bComplete = unzip.Unzip(strLocal, strRoot, CString(), CString(), package.Get());
    if (IsUserStop()) {
        SetItemStatus(pItem, u"User Stop!");
        PostItemUpdate(hWnd, pItem);
        return FALSE;
    }
    if (pItem->m_bComplete)
        SetItemStatus(pItem, u"Complete!");
    PostItemUpdate(hWnd, pItem);
    return pItem->m_bComplete;
}

BOOL CPropertyPageDownLoad::CreateNestedFolders(CString strPath)
{
    if (strPath.IsEmpty())
        return FALSE;
    // The program folder and the card root are where writes start: links at or above them are
    // the system's own; below them none is passed.
    auto isRootOrAbove = [](const CString& strFolder) {
        const CString strPrefix = strFolder + u"/";
        for (const CString& strRoot : {GetAppDir(), theApp.m_strCardPath}) {
            if (strRoot.GetLength() >= strPrefix.GetLength() && strRoot.Left(strPrefix.GetLength()) == strPrefix)
                return TRUE;
        }
        return FALSE;
    };
    auto create = [&](const CString& strFolder) {
        if (!isRootOrAbove(strFolder) && IsLinkPath(strFolder)) {
            LogError(u"Error--Refused folder " + strFolder + u" (symbolic link)");
            return FALSE;
        }
        const DWORD dwAttributes = GetFileAttributes(strFolder);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return TRUE;
        if (dwAttributes == INVALID_FILE_ATTRIBUTES && CreateDirectory(strFolder))
            return TRUE;
        CString strTrace;
        strTrace.Format(u"Create directory %s error! ErrorCode=%d", strFolder.GetString(),
                        static_cast<int>(GetLastError()));
        LogTrace(strTrace);
        return FALSE;
    };
    for (int nSlash = strPath.Find(u'/', 1); nSlash > 0; nSlash = strPath.Find(u'/', nSlash + 1)) {
        if (!create(strPath.Left(nSlash)))
            return FALSE;
    }
    if (strPath.Right(1) != u"/")
        return create(strPath);
    return TRUE;
}

BOOL CPropertyPageDownLoad::UnzipItemFiles(CString strZipFile, CString strDestination, LISTVIEWITEM* pItem,
                                           CString strInclude, CString strExclude)
{
    const HWND hWnd = GetSafeHwnd();
    CZipReader zip;
    if (!zip.Open(strZipFile)) {
        DeleteFile(strZipFile);
        CopyFile(strZipFile + u".bk", strZipFile, FALSE);
        if (!zip.Open(strZipFile)) {
            SetItemStatus(pItem, u"Open zip file failed");
            PostItemUpdate(hWnd, pItem);
            return FALSE;
        }
    }
    auto fail = [&](const CString& strWhy) {
        LogError(strWhy);
        zip.Close();
        PostItemUpdate(hWnd, pItem);
        return FALSE;
    };
    // Everything is written from the destination folder opened once, never through a link.
    CRootFolder root;
    if (strDestination.IsEmpty() || !root.Open(strDestination))
        return fail(u"Error--No destination folder " + strDestination + u" for " + strZipFile);
    if (!CheckArchiveEntries(zip, strZipFile))
        return fail(u"Error--Refused archive " + strZipFile);
    const std::vector<CString> vecInclude = SplitNameList(strInclude);
    const std::vector<CString> vecExclude = SplitNameList(strExclude);
    const int nTotal = vecInclude.empty() ? zip.GetCount() : static_cast<int>(vecInclude.size());
    int nDone = 0;
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (IsUserStop() || !zip.GetItem(i, info))
            continue;
        if (!root.IsStillThere())
            return fail(u"Error--Destination removed: " + strDestination);
        if (info.strName.Right(1) == u"/") {
            if (!root.OpenFolder(info.strName, TRUE).IsOpen())
                LogError(u"Error--Create folder " + info.strName + u" below " + strDestination + u" failed");
            if (!vecInclude.empty())
                ++nDone;
            continue;
        }
        if ((!vecInclude.empty() && !ListHoldsName(vecInclude, info.strName)) ||
            ListHoldsName(vecExclude, info.strName))
            continue;
        const int nError = zip.ExtractToRoot(i, root, info.strName);
        if (nError != ZR_OK) {
            CString strWhy;
            strWhy.Format(u"Error--Extract %s below %s failed: 0x%X", info.strName.GetString(),
                          strDestination.GetString(), nError);
            return fail(strWhy);
        }
        ++nDone;
        CString strStatus;
        // Folders count towards an include list's total too, so the share is capped.
        strStatus.Format(u"Installing...%d", nTotal > 0 ? std::min(nDone * 100 / nTotal, 100) : 100);
        SetItemStatus(pItem, strStatus + u"%");
        PostItemUpdate(hWnd, pItem);
    }
    zip.Close();
    return !IsUserStop();
}

void CPropertyPageDownLoad::RedrawRow(int nRow)
{
    if (m_listctrl.GetSafeHwnd() == nullptr || nRow < 0 || nRow >= m_listctrl.GetItemCount())
        return;
    m_listctrl.RedrawRow(nRow);
}

// --- Messages of the item workers ------------------------------------------------------------

LRESULT CPropertyPageDownLoad::OnUpdateListItem(WPARAM wParam, LPARAM)
{
    auto* pItem = reinterpret_cast<LISTVIEWITEM*>(wParam);
    if (pItem == nullptr) {
        LogTrace(u"CPropertyPageDownLoad::OnUpdateListItem NULL == pItem");
        return 0;
    }
    if (!IsKnownItem(pItem)) {
        LogTrace(u"CPropertyPageDownLoad::OnUpdateListItem item no longer offered");
        return 0;
    }
    const int nRow = pItem->m_nItem;
    if (nRow >= m_listctrl.GetItemCount() || nRow < 0) {
        LogTrace(u"nCurItem >= m_listctrl.GetItemCount()");
        return 0;
    }
    UpdateCellText(nRow, COL_STATUS, GetItemStatus(pItem));
    m_listctrl.SetRowCheck(nRow, pItem->m_bChecked);
    m_listctrl.SetCellCheck(nRow, COL_NAME, pItem->m_bChecked);
    RedrawRow(nRow);
    return 0;
}

LRESULT CPropertyPageDownLoad::OnItemThreadFinished(WPARAM wParam, LPARAM)
{
    std::unique_ptr<ITEM_THREAD_CONTEXT> pContext(reinterpret_cast<ITEM_THREAD_CONTEXT*>(wParam));
    if (!pContext || pContext->pItem == nullptr)
        return 0;
    LISTVIEWITEM* pItem = pContext->pItem;
    if (!IsKnownItem(pItem)) {
        LogError(u"Error--Item worker finished for an item that is no longer offered");
        return 0;
    }
    if (pItem->m_pThread != nullptr) {
        if (WaitForSingleObject(pItem->m_pThread->m_hThread, INFINITE) == WAIT_FAILED) {
            TraceError(GetLastError(), u"WaitForSingleObject failed");
        } else {
            delete pItem->m_pThread;
            pItem->m_pThread = nullptr;
        }
    }
    if (!m_pParent->IsDownloadRunning() && g_arrWaitingItems.empty()) {
        m_nItemBusy = 0;
        m_pParent->SetSelectAllCheck(0);
        SelectAll(FALSE);
        if (!m_listctrl.IsNoRowChecked()) {
            FreeUnzipDll();
            if (m_pParent->m_pageSoftManage)
                m_pParent->m_pageSoftManage->RefreshSoftList(FALSE, TRUE);
        }
    }
    if (m_pParent->GetBusyState() == 0) {
        m_pParent->m_tabCtrl.m_mapItemValue[3] = 1;
        m_pParent->m_tabCtrl.Invalidate();
    }
    if (pItem->m_bComplete) {
        UpdateInstalledVersion(pItem->m_strTitle, pItem->m_strVer);
        std::string strName;
        CStringToMultiByte(pItem->m_strTitle, strName);
        {
            CSingleLock lock(&m_csItems, TRUE);
            FailedInstalls().remove_if([&](const std::string& s) { return ListContainsNoCase({s}, strName); });
            CardRecordsChanged();
        }
        if (!pItem->m_strLocalFile.IsEmpty() && FileExists(pItem->m_strLocalFile))
            DeleteFile(pItem->m_strLocalFile);
    }
    pContext.reset();
    if (!g_arrWaitingItems.empty()) {
        LISTVIEWITEM* pNext = g_arrWaitingItems.front();
        g_arrWaitingItems.erase(g_arrWaitingItems.begin());
        g_arrRunningItems.push_back(pNext);
        StartItemDownload(pNext);
    }
    for (LISTVIEWITEM* pRunning : g_arrRunningItems) {
        if (pRunning->m_pThread == nullptr || WaitForSingleObject(pRunning->m_pThread->m_hThread, 0) == WAIT_OBJECT_0)
            continue;
        m_listctrl.EnsureVisible(pRunning->m_nItem, FALSE);
        m_pParent->UpdatePageButtons(&m_listctrl);
    }
    ++m_nItemsFinished;
    if (!FailUpdatePath().IsEmpty()) {
        CSingleLock lock(&m_csItems, TRUE);
        const std::list<std::string>& lstFailed = FailedInstalls();
        SaveFailedInstalls(theApp.m_strScanPath, theApp.m_strFailUpdateFile, theApp.m_strAppPath, lstFailed,
                           m_lstFailUpdate.GetIdentity());
    }
    return 0;
}

// --- The unzip module ------------------------------------------------------------------------

BOOL CPropertyPageDownLoad::LoadUnzipDll()
{
    CString strExe = GetModuleFilePath();
    const CString strFolder = strExe.Left(strExe.ReverseFind(u'/') + 1);
    m_hUnzipDll = LoadLibrary(strFolder + u"libunzip32.so");
    return m_hUnzipDll != nullptr;
}

BOOL CPropertyPageDownLoad::FreeUnzipDll()
{
    if (m_hUnzipDll == nullptr)
        return FALSE;
    FreeLibrary(m_hUnzipDll);
    m_hUnzipDll = nullptr;
    return TRUE;
}
