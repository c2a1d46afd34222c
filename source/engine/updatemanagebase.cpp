// CUpdateManageBase: locked task lists, folder creation and folder deletion of the engine.
#include "engine/updatemanagebase.h"

#include "platform/core/clock.h"
#include "platform/core/filesystem.h"
#include "platform/ui/msgbox.h"
#include "services/binary.h"
#include "services/netlog.h"
#include "services/public.h"

CBinary EngineTextId(WORD wNumber)
{
    const BYTE id[6] = {0xFF, 0x02, 0x00, 0x00, HIBYTE(wNumber), LOBYTE(wNumber)};
    return CBinary(id, 6);
}

UPDATE_ITEM* CUpdateManageBase::FindInList(TASK_LIST& lst, CCriticalSection& cs, int nID, BOOL bRemove)
{
    CSingleLock lock(&cs, TRUE);
    for (auto it = lst.begin(); it != lst.end(); ++it) {
        if ((*it)->nID == nID) {
            UPDATE_ITEM* pTask = *it;
            if (bRemove)
                lst.erase(it);
            return pTask;
        }
    }
    return nullptr;
}

BOOL CUpdateManageBase::AddToList(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask)
{
    CSingleLock lock(&cs, TRUE);
    for (UPDATE_ITEM* pItem : lst) {
        if (pItem->nID == pTask->nID)
            return FALSE;
    }
    lst.push_back(pTask);
    return TRUE;
}

BOOL CUpdateManageBase::RemoveFromList(TASK_LIST& lst, CCriticalSection& cs, int nID)
{
    return FindInList(lst, cs, nID, TRUE) != nullptr;
}

void CUpdateManageBase::AppendToList(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask)
{
    CSingleLock lock(&cs, TRUE);
    lst.push_back(pTask);
}

UPDATE_ITEM* CUpdateManageBase::TakeFirstFromList(TASK_LIST& lst, CCriticalSection& cs)
{
    CSingleLock lock(&cs, TRUE);
    if (lst.empty())
        return nullptr;
    UPDATE_ITEM* pTask = lst.front();
    lst.pop_front();
    return pTask;
}

int CUpdateManageBase::CountList(TASK_LIST& lst, CCriticalSection& cs)
{
    CSingleLock lock(&cs, TRUE);
    return static_cast<int>(lst.size());
}

TASK_LIST CUpdateManageBase::TakeAllFromList(TASK_LIST& lst, CCriticalSection& cs)
{
    CSingleLock lock(&cs, TRUE);
    TASK_LIST taken;
    taken.swap(lst);
    return taken;
}

void CUpdateManageBase::DeleteAll(TASK_LIST& lst, CCriticalSection& cs)
{
    for (UPDATE_ITEM* pTask : TakeAllFromList(lst, cs))
        delete pTask;
}

BOOL CUpdateManageBase::FindSizeInList(TASK_LIST& lst, CCriticalSection& cs, int nID, int& nSize)
{
    CSingleLock lock(&cs, TRUE);
    for (UPDATE_ITEM* pTask : lst) {
        if (pTask->nID == nID) {
            nSize = pTask->nSize;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CUpdateManageBase::MarkStopped(TASK_LIST& lst, CCriticalSection& cs, int nID)
{
    CSingleLock lock(&cs, TRUE);
    for (UPDATE_ITEM* pTask : lst) {
        if (pTask->nID == nID) {
            InterlockedExchange(&pTask->nStop, 1);
            return TRUE;
        }
    }
    return FALSE;
}

void CUpdateManageBase::MarkAllStopped(TASK_LIST& lst, CCriticalSection& cs)
{
    CSingleLock lock(&cs, TRUE);
    for (UPDATE_ITEM* pTask : lst)
        InterlockedExchange(&pTask->nStop, 1);
}

int CUpdateManageBase::GetActiveState(TASK_LIST& lst, CCriticalSection& cs, int nID, int nWorking)
{
    CSingleLock lock(&cs, TRUE);
    for (UPDATE_ITEM* pTask : lst) {
        if (pTask->nID == nID)
            return IsTaskStopped(pTask) ? US_STOPPING : nWorking;
    }
    return US_UNKNOWN;
}

BOOL CUpdateManageBase::BeginWorker(AFX_THREADPROC pfnThread, LPVOID pParam, volatile LONG& nRunning,
                                    volatile LONG& nThreads, const CString& strError)
{
    InterlockedIncrement(&nRunning);
    InterlockedIncrement(&nThreads);
    if (!AfxBeginThread(pfnThread, pParam, THREAD_PRIORITY_NORMAL)) {
        InterlockedDecrement(&nRunning);
        InterlockedDecrement(&nThreads);
        g_NetLog.WriteLog(strError, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    return TRUE;
}

void CUpdateManageBase::WaitForRunning(volatile LONG& nRunning, CEvent& eventWorkerEnded)
{
    while (Load(nRunning) > 0)
        WaitForSingleObject(eventWorkerEnded, 100);
}

void CUpdateManageBase::WaitForThreads(volatile LONG& nThreads)
{
    while (Load(nThreads) > 0)
        Sleep(1);
}

BOOL CUpdateManageBase::CreateFolderPath(CString strPath)
{
    // Built on first use and never destroyed: workers may still create folders while the
    // program's globals go away.
    static CCriticalSection* s_pcsCreate = new CCriticalSection;
    CSingleLock lock(s_pcsCreate, TRUE);

    CString strWork = strPath;
    strWork.Trim();
    if (strWork.IsEmpty() || strWork[strWork.GetLength() - 1] != u'/')
        strWork += u'/';
    for (int p = strWork.Find(u'/', 1); p > 0; p = strWork.Find(u'/', p + 1)) {
        CString strPrefix = strWork.Left(p);
        if (strPrefix.IsEmpty())
            continue;
        if (GetFileAttributes(strPrefix) == INVALID_FILE_ATTRIBUTES && !CreateDirectory(strPrefix, nullptr)) {
            CString strText;
            strText.Format(u"Create folder %s failed", strPrefix);
            g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, __LINE__);
            // Still under the lock: other callers wait until the box is closed.
            ShowMessage(strText);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CUpdateManageBase::DeleteFolder(UPDATE_ITEM* pTask, CString strFolder, BOOL bRemoveDir)
{
    if (pTask && IsTaskStopped(pTask))
        return FALSE;
    g_NetLog.WriteLog(strFolder + u"-----delete", LOG_INFORMATION, __FILE__, __LINE__);

    CString strWork = strFolder;
    strWork.Trim();
    if (!strWork.IsEmpty() && strWork[strWork.GetLength() - 1] == u'/')
        strWork.Delete(strWork.GetLength() - 1);
    // An empty text would name the file system's root.
    if (strWork.IsEmpty())
        return FALSE;

    std::list<CString> lstFolders;
    ListSubFolders(strWork + u"/", lstFolders);
    for (const CString& strSub : lstFolders) {
        if (pTask && IsTaskStopped(pTask))
            return FALSE;
        DeleteFolder(pTask, strSub, TRUE);
    }

    std::list<CString> lstFiles;
    ListFilesByExt(strWork + u"/", u".*", lstFiles);
    for (const CString& strFile : lstFiles) {
        const DWORD dwAttributes = GetFileAttributes(strFile);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributes(strFile, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
        if (!DeleteFile(strFile) && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            g_NetLog.WriteLog(strFile + u"-----delete failed", LOG_ERROR, __FILE__, __LINE__);
        if (pTask && IsTaskStopped(pTask))
            return FALSE;
    }

    if (bRemoveDir)
        RemoveDirectory(strWork);
    return TRUE;
}

void CUpdateManageBase::ShowMessage(const CString& strText)
{
    AfxMessageBox(strText, MB_OK);
}
