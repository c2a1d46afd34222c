// CInstallManger: install queue, the install worker, ".bk" copies and the staging of this
// program's own package.
#include "engine/installmanger.h"

#include "engine/downloadmanger.h"
#include "engine/updatemanger.h"
#include "platform/core/clock.h"
#include "platform/core/filesystem.h"
#include "services/binary.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

BOOL EndsWith(const CString& str, const char16_t* pszEnd)
{
    const CString strEnd(pszEnd);
    return str.GetLength() >= strEnd.GetLength() && str.Right(strEnd.GetLength()) == strEnd;
}

}  // namespace

CInstallManger::CInstallManger()
    : m_pOwner(nullptr), m_eventStop(FALSE, FALSE), m_nMaxThreads(1), m_eventWorkerEnded(FALSE, FALSE)
{}

CInstallManger::CInstallManger(int nMaxThreads, CUpdateManger* pOwner)
    : m_pOwner(pOwner), m_eventStop(FALSE, TRUE), m_nMaxThreads(nMaxThreads < 1 ? 1 : nMaxThreads),
      m_eventWorkerEnded(FALSE, FALSE)
{}

CInstallManger::~CInstallManger()
{
    StopAll(TRUE);
    WaitForThreads(m_nThreads);
    DeleteAll(m_lstWaiting, m_csWaiting);
    DeleteAll(m_lstActive, m_csActive);
}

BOOL CInstallManger::AddTask(UPDATE_ITEM* pTask)
{
    InterlockedExchange(&pTask->nStop, 0);
    if (!AddToList(m_lstWaiting, m_csWaiting, pTask))
        return FALSE;
    if (m_bStarted)
        StartNextThread();
    return TRUE;
}

BOOL CInstallManger::AddTaskCopy(const UPDATE_ITEM& item)
{
    if (FindInList(m_lstWaiting, m_csWaiting, item.nID, FALSE) || FindInList(m_lstActive, m_csActive, item.nID, FALSE))
        return FALSE;
    UPDATE_ITEM* pTask = new UPDATE_ITEM(item);
    if (!AddTask(pTask)) {
        delete pTask;
        return FALSE;
    }
    return TRUE;
}

BOOL CInstallManger::Start()
{
    m_eventStop.ResetEvent();
    m_bStarted = 1;
    while (StartNextThread()) {
    }
    return TRUE;
}

BOOL CInstallManger::Continue(int /*nID*/)
{
    m_eventStop.ResetEvent();
    StartNextThread();
    return TRUE;
}

BOOL CInstallManger::StopAll(BOOL bWait)
{
    m_eventStop.SetEvent();
    for (UPDATE_ITEM* pTask : TakeAllFromList(m_lstWaiting, m_csWaiting)) {
        InterlockedExchange(&pTask->nStop, 1);
        ReportStopped(pTask);
    }
    MarkAllStopped(m_lstActive, m_csActive);
    m_bStarted = 0;
    if (bWait)
        WaitForRunning(m_nRunning, m_eventWorkerEnded);
    return TRUE;
}

BOOL CInstallManger::StopTask(int nID)
{
    if (UPDATE_ITEM* pTask = FindInList(m_lstWaiting, m_csWaiting, nID, TRUE)) {
        InterlockedExchange(&pTask->nStop, 1);
        ReportStopped(pTask);
        return TRUE;
    }
    return MarkStopped(m_lstActive, m_csActive, nID);
}

BOOL CInstallManger::StartNextThread()
{
    CSingleLock lock(&m_csStart, TRUE);
    if (Load(m_nRunning) >= m_nMaxThreads || IsListEmpty(m_lstWaiting, m_csWaiting))
        return FALSE;
    return BeginWorker(InstallThread, this, m_nRunning, m_nThreads, u"Error--Cannot start the install worker");
}

int CInstallManger::GetTaskState(int nID)
{
    if (FindInList(m_lstWaiting, m_csWaiting, nID, FALSE))
        return US_WAIT_INSTALL;
    return GetActiveState(m_lstActive, m_csActive, nID, US_INSTALLING);
}

int CInstallManger::GetTaskSize(int nID)
{
    int nSize = -1;
    if (!FindSizeInList(m_lstWaiting, m_csWaiting, nID, nSize))
        FindSizeInList(m_lstActive, m_csActive, nID, nSize);
    return nSize;
}

int CInstallManger::GetTaskCount() { return CountList(m_lstWaiting, m_csWaiting) + CountList(m_lstActive, m_csActive); }

int CInstallManger::Reserved(WPARAM, LPARAM, int, int, int, int, int) { return 0; }

BOOL CInstallManger::StringArrayContains(const std::vector<CString>& arr, const CString& str)
{
    for (const CString& s : arr) {
        if (s == str)
            return TRUE;
    }
    return FALSE;
}

void CInstallManger::RemovePackageFolder(const CString& strPackage)
{
    // Each download address has a folder of its own; once its package is gone the empty folder
    // goes too, so the download folder does not grow from run to run. RemoveDirectory leaves a
    // folder that still holds anything.
    const int nSlash = strPackage.ReverseFind(u'/');
    if (nSlash <= 0)
        return;
    const CString strFolder = strPackage.Left(nSlash);
    const CString strName = strFolder.Mid(strFolder.ReverseFind(u'/') + 1);
    // Only an address's own folder, never the download folder itself.
    if (CDownLoadManger::IsPackageFolderName(strName))
        RemoveDirectory(strFolder);
}

void CInstallManger::TakeOutOfActive(UPDATE_ITEM* pTask)
{
    CSingleLock lock(&m_csActive, TRUE);
    m_lstActive.remove(pTask);
}

void CInstallManger::ReportFailed(UPDATE_ITEM* pTask)
{
    if (m_pOwner)
        m_pOwner->OnInstallFailed(pTask);
    else
        delete pTask;
}

void CInstallManger::ReportStopped(UPDATE_ITEM* pTask)
{
    if (m_pOwner)
        m_pOwner->OnInstallStopped(pTask);
    else
        delete pTask;
}

void CInstallManger::ReportProgress(UPDATE_ITEM* pTask, int nPercent)
{
    if (m_pOwner)
        m_pOwner->OnInstallProgress(pTask, nPercent);
    pTask->nInstallPercent = nPercent;
}

UINT CInstallManger::InstallThread(LPVOID pParam)
{
    CInstallManger* pThis = static_cast<CInstallManger*>(pParam);
    pThis->RunWorker();
    // The worker's last touch of the manager: its destructor waits for this count.
    InterlockedDecrement(&pThis->m_nThreads);
    return 0;
}

void CInstallManger::RunWorker()
{
    // The stop event is only tested: nothing is gained by waiting for it.
    UPDATE_ITEM* pTask = nullptr;
    if (WaitForSingleObject(m_eventStop, 0) != WAIT_OBJECT_0)
        pTask = TakeFirstFromList(m_lstWaiting, m_csWaiting);
    if (!pTask) {
        InterlockedDecrement(&m_nRunning);
        m_eventWorkerEnded.SetEvent();
        return;
    }
    AppendToList(m_lstActive, m_csActive, pTask);

    if (IsOwnPackageName(pTask->strName) && CreateFolderPath(GetAppDir() + u"Update Files/")) {
        StageOwnPackage(pTask);
        // Lowered only after the outcome was reported: the engine may be deleted right after.
        InterlockedDecrement(&m_nRunning);
        m_eventWorkerEnded.SetEvent();
        return;
    }
    InstallCardPackage(pTask);
    InterlockedDecrement(&m_nRunning);
    m_eventWorkerEnded.SetEvent();
    StartNextThread();
}

void CInstallManger::StageOwnPackage(UPDATE_ITEM* pTask)
{
    const CString strFolder = GetAppDir() + u"Update Files/";
    const CString strPackage = pTask->strLocalFile;
    // Only the file name turns from ".zip" into ".exe"; the program folder stays as it is.
    CString strName = strPackage.Mid(strPackage.ReverseFind(u'/') + 1);
    strName.Replace(u".zip", u".exe");
    const CString strTarget = strFolder + strName;
    if (GetFileAttributes(strTarget) != INVALID_FILE_ATTRIBUTES)
        DeleteFile(strTarget);
    // The next start runs it only as the user's own executable that no one else can change.
    const BOOL bCopied = CopyFile(strPackage, strTarget, FALSE) && SetFileOwnerExecutable(strTarget);
    const BOOL bVersion =
        bCopied && WriteIniValue(u"MANVERSION", u"Version", pTask->strNewVersion, strFolder + u"Version.txt");
    TakeOutOfActive(pTask);
    if (!bVersion) {
        // Never reported staged when the next start would not find it.
        g_NetLog.WriteLog(u"Error--Staging failed: " + strTarget, LOG_ERROR, __FILE__, __LINE__);
        if (bCopied)
            DeleteFile(strTarget);
        ReportFailed(pTask);
        return;
    }
    ShowMessage(GetStdTextOrDefault(EngineTextId(0x005B), u"Please rerun Vexa Update to finish the updating!"));
    if (m_pOwner)
        m_pOwner->OnInstallComplete(pTask);
    pTask->nInstallPercent = 100;
    DeleteFile(strPackage);
    RemovePackageFolder(strPackage);
    if (!m_pOwner)
        delete pTask;
}

void CInstallManger::InstallCardPackage(UPDATE_ITEM* pTask)
{
    const CString strPackage = pTask->strLocalFile;
    if (!EndsWith(strPackage, u".zip")) {
        g_NetLog.WriteLog(u"Error--Not a zip package: " + strPackage, LOG_ERROR, __FILE__, __LINE__);
        TakeOutOfActive(pTask);
        ReportFailed(pTask);
        return;
    }
    const CString strBackup = strPackage + u".bk";
    // The copy is what a damaged package is restored from: without it nothing is installed.
    if (GetFileAttributes(strBackup) == INVALID_FILE_ATTRIBUTES && !CopyFile(strPackage, strBackup, FALSE)) {
        g_NetLog.WriteLog(u"Error--Cannot copy the package to " + strBackup, LOG_ERROR, __FILE__, __LINE__);
        DeleteFile(strBackup);
        TakeOutOfActive(pTask);
        ReportFailed(pTask);
        return;
    }

    switch (InstallPackage(pTask)) {
        case 0:
            TakeOutOfActive(pTask);
            if (m_pOwner)
                m_pOwner->OnInstallComplete(pTask);
            pTask->nInstallPercent = 100;
            DeleteFile(strBackup);
            DeleteFile(strPackage);
            RemovePackageFolder(strPackage);
            if (!m_pOwner)
                delete pTask;
            break;
        case 1:
            TakeOutOfActive(pTask);
            ReportStopped(pTask);
            break;
        default: break;
    }
}
