// CUpdateManger: tasks in and out of the engine, states, counts, progress sums and messages.
#include "engine/updatemanger.h"

#include <utility>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "platform/ui/window.h"

// Fails the build if the message ids move, so the window's handlers and the managers agree on
// WM_USER + 200 .. 207.
static_assert(WM_DOWNLOAD_PROGRESS == WM_USER + 200 && WM_INSTALL_PAUSED == WM_USER + 207,
              "the engine's messages are WM_USER + 200 .. 207");

// Both managers get this object, and through it they report each task's progress, completion, stop
// or failure to the On* methods below.
CUpdateManger::CUpdateManger(int nMaxDownloads, int nMaxInstalls, CWnd* pNotifyWnd)
    : m_pNotifyWnd(pNotifyWnd), m_pDownLoadManger(new CDownLoadManger(nMaxDownloads, this)),
      m_pInstallManger(new CInstallManger(nMaxInstalls, this))
{}

CUpdateManger::~CUpdateManger()
{
    // Stops with waiting and empties both lists before the managers go, so no worker is running
    // while its manager is deleted.
    RemoveAll();
    delete m_pDownLoadManger;
    m_pDownLoadManger = nullptr;
    delete m_pInstallManger;
    m_pInstallManger = nullptr;
    // Whatever the managers filed while they were going away.
    DeleteAll(m_lstFinished, m_csFinished);
    DeleteAll(m_lstStopped, m_csStopped);
}

// Takes only an id that is unknown or stopped; a task already downloading, installing or finished
// is refused with FALSE. A stopped record of the same id is removed and deleted first, so the id
// lives in one place.
BOOL CUpdateManger::AddTaskCopy(UPDATE_ITEM item)
{
    const UPDATE_STATE nState = GetTaskState(item.nID);
    if (nState != US_UNKNOWN && nState != US_STOPPED)
        return FALSE;
    if (nState == US_STOPPED)
        delete FindInList(m_lstStopped, m_csStopped, item.nID, TRUE);
    return m_pDownLoadManger->AddTaskCopy(std::move(item));
}

// Same check as AddTaskCopy, but the caller's record itself is handed to the download manager.
BOOL CUpdateManger::AddTask(UPDATE_ITEM* pTask)
{
    const UPDATE_STATE nState = GetTaskState(pTask->nID);
    if (nState != US_UNKNOWN && nState != US_STOPPED)
        return FALSE;
    if (nState == US_STOPPED)
        delete FindInList(m_lstStopped, m_csStopped, pTask->nID, TRUE);
    return m_pDownLoadManger->AddTask(pTask);
}

BOOL CUpdateManger::Start()
{
    // Only the download side is started here; the install side is driven task by task from
    // OnDownloadComplete.
    m_bStarted = 1;
    m_pDownLoadManger->Start();
    return TRUE;
}

BOOL CUpdateManger::Stop(BOOL bWait)
{
    m_pDownLoadManger->StopAll(bWait);
    m_pInstallManger->StopAll(bWait);
    m_bStarted = 0;
    return TRUE;
}

BOOL CUpdateManger::ResumeTask(int nID)
{
    // FindInList with TRUE takes the record out of the stopped list, so AddTask sees the id as
    // unknown rather than stopped and does not delete it.
    if (UPDATE_ITEM* pTask = FindInList(m_lstStopped, m_csStopped, nID, TRUE)) {
        InterlockedExchange(&pTask->nStop, 0);
        // Never left in no list: a refused task goes back where it was.
        if (!AddTask(pTask))
            FileTask(m_lstStopped, m_csStopped, pTask);
    }
    // Continue is asked whether or not a stopped record was found.
    return m_pDownLoadManger->Continue(nID);
}

BOOL CUpdateManger::StopTask(int nID)
{
    // Download side first; the install manager is asked only when the download manager does not
    // take the id.
    if (m_pDownLoadManger->StopTask(nID))
        return TRUE;
    return m_pInstallManger->StopTask(nID);
}

BOOL CUpdateManger::StopTask(const UPDATE_ITEM& item) { return StopTask(item.nID) ? TRUE : FALSE; }

// First hit wins in this order: download manager, install manager, stopped list, finished list;
// FALSE in FindInList only looks without removing.
UPDATE_STATE CUpdateManger::GetTaskState(int nID)
{
    int nState = m_pDownLoadManger->GetTaskState(nID);
    if (nState != US_UNKNOWN)
        return nState;
    nState = m_pInstallManger->GetTaskState(nID);
    if (nState != US_UNKNOWN)
        return nState;
    if (FindInList(m_lstStopped, m_csStopped, nID, FALSE))
        return US_STOPPED;
    if (FindInList(m_lstFinished, m_csFinished, nID, FALSE))
        return US_FINISHED;
    return US_UNKNOWN;
}

// A negative size from a manager means it does not hold the id; the result stays -1 when no list
// has it either.
int CUpdateManger::GetTaskSize(int nID)
{
    int nSize = m_pDownLoadManger->GetTaskSize(nID);
    if (nSize >= 0)
        return nSize;
    nSize = m_pInstallManger->GetTaskSize(nID);
    if (nSize >= 0)
        return nSize;
    nSize = -1;
    if (!FindSizeInList(m_lstFinished, m_csFinished, nID, nSize))
        FindSizeInList(m_lstStopped, m_csStopped, nID, nSize);
    return nSize;
}

int CUpdateManger::GetDownloadCount() { return m_pDownLoadManger->GetTaskCount(); }

int CUpdateManger::GetInstallCount() { return m_pInstallManger->GetTaskCount(); }

int CUpdateManger::GetFinishedCount() { return CountList(m_lstFinished, m_csFinished); }

int CUpdateManger::GetStoppedCount() { return CountList(m_lstStopped, m_csStopped); }

// Stopped tasks are left out, so their progress is taken off the sums when they stop
// (OnDownloadStopped, OnInstallStopped).
int CUpdateManger::GetTotalCount() { return GetDownloadCount() + GetInstallCount() + GetFinishedCount(); }

int CUpdateManger::GetInstallStageCount() { return GetInstallCount() + GetFinishedCount(); }

// The sum holds up to 100 per counted task and is capped at nTotal * 100 before dividing. Example:
// 3 tasks with a sum of 250 give 83; a sum of 350 is first cut to 300 and gives 100. With no tasks
// the result is 0 and nothing is divided.
int CUpdateManger::GetPercent(volatile LONG& nSum)
{
    const int nTotal = GetTotalCount();
    if (InterlockedCompareExchange(&nSum, 0, 0) > nTotal * 100)
        InterlockedExchange(&nSum, nTotal * 100);
    if (nTotal == 0)
        return 0;
    return InterlockedCompareExchange(&nSum, 0, 0) / nTotal;
}

int CUpdateManger::GetDownloadPercent() { return GetPercent(m_nDownloadSum); }

int CUpdateManger::GetInstallPercent() { return GetPercent(m_nInstallSum); }

void CUpdateManger::RemoveAll()
{
    // Waits for the workers before the lists and sums are cleared, so no callback refiles a task
    // or moves a sum afterwards.
    Stop(TRUE);
    DeleteAll(m_lstFinished, m_csFinished);
    DeleteAll(m_lstStopped, m_csStopped);
    InterlockedExchange(&m_nInstallSum, 0);
    InterlockedExchange(&m_nDownloadSum, 0);
}

void CUpdateManger::Notify(UINT nMessage, UPDATE_ITEM* pTask, LPARAM lParam)
{
    // wParam carries the task's id; with no notify window nothing is posted.
    if (m_pNotifyWnd)
        ::PostMessage(m_pNotifyWnd->GetSafeHwnd(), nMessage, static_cast<WPARAM>(pTask->nID), lParam);
}

// Replace returns a task of the same id that was already filed, or null when none was; only then
// is the new task appended.
void CUpdateManger::FileTask(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask)
{
    UPDATE_ITEM* pOld = nullptr;
    {
        CSingleLock lock(&cs, TRUE);
        pOld = lst.Replace(pTask);
        if (!pOld)
            lst.push_back(pTask);
    }
    // The replaced task is deleted after the lock is released.
    delete pOld;
}

void CUpdateManger::OnDownloadProgress(UPDATE_ITEM* pTask, int nPercent)
{
    // Moves the sum by the difference from the task's recorded percent: a record of 40 and a new
    // 70 add 30.
    InterlockedExchangeAdd(&m_nDownloadSum, nPercent - pTask->nDownloadPercent);
    Notify(WM_DOWNLOAD_PROGRESS, pTask, nPercent);
}

void CUpdateManger::OnInstallProgress(UPDATE_ITEM* pTask, int nPercent)
{
    InterlockedExchangeAdd(&m_nInstallSum, nPercent - pTask->nInstallPercent);
    Notify(WM_INSTALL_PROGRESS, pTask, nPercent);
}

void CUpdateManger::OnDownloadComplete(UPDATE_ITEM* pTask)
{
    OnDownloadProgress(pTask, 100);
    Notify(WM_DOWNLOAD_DONE, pTask, 0);
    // Once queued the task belongs to the install worker, which may finish it at once.
    const int nID = pTask->nID;
    if (!m_pInstallManger->AddTask(pTask)) {
        OnInstallFailed(pTask);
        return;
    }
    // Uses the copied id, not pTask, since the install worker now owns the record.
    m_pInstallManger->Continue(nID);
}

void CUpdateManger::OnInstallComplete(UPDATE_ITEM* pTask)
{
    OnInstallProgress(pTask, 100);
    // Copied before filing, since a later FileTask of the same id could delete this record.
    const int nID = pTask->nID;
    FileTask(m_lstFinished, m_csFinished, pTask);
    if (m_pNotifyWnd)
        ::PostMessage(m_pNotifyWnd->GetSafeHwnd(), WM_INSTALL_DONE, static_cast<WPARAM>(nID), 0);
}

void CUpdateManger::OnDownloadStopped(UPDATE_ITEM* pTask)
{
    // The task leaves GetTotalCount, so its share is taken off the sum.
    InterlockedExchangeAdd(&m_nDownloadSum, -pTask->nDownloadPercent);
    const int nID = pTask->nID;
    FileTask(m_lstStopped, m_csStopped, pTask);
    if (m_pNotifyWnd)
        ::PostMessage(m_pNotifyWnd->GetSafeHwnd(), WM_DOWNLOAD_PAUSED, static_cast<WPARAM>(nID), 0);
}

void CUpdateManger::OnInstallStopped(UPDATE_ITEM* pTask)
{
    InterlockedExchangeAdd(&m_nDownloadSum, -pTask->nDownloadPercent);
    InterlockedExchangeAdd(&m_nInstallSum, -pTask->nInstallPercent);
    const int nID = pTask->nID;
    FileTask(m_lstStopped, m_csStopped, pTask);
    if (m_pNotifyWnd)
        ::PostMessage(m_pNotifyWnd->GetSafeHwnd(), WM_INSTALL_PAUSED, static_cast<WPARAM>(nID), 0);
}

void CUpdateManger::OnDownloadFailed(UPDATE_ITEM* pTask)
{
    InterlockedExchangeAdd(&m_nDownloadSum, -pTask->nDownloadPercent);
    // Posted before the delete because Notify reads the task's id.
    Notify(WM_DOWNLOAD_REMOVED, pTask, 0);
    delete pTask;
}

void CUpdateManger::OnInstallFailed(UPDATE_ITEM* pTask)
{
    InterlockedExchangeAdd(&m_nDownloadSum, -pTask->nDownloadPercent);
    InterlockedExchangeAdd(&m_nInstallSum, -pTask->nInstallPercent);
    Notify(WM_INSTALL_REMOVED, pTask, 0);
    delete pTask;
}
