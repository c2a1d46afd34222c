// CUpdateManger: the engine's front object. It owns the download and install managers, keeps
// the stopped and finished tasks, sums the progress and posts the engine messages
// (WM_DOWNLOAD_PROGRESS .. WM_INSTALL_PAUSED, updateitem.h) to its notify window.
#pragma once

#include "engine/updatemanagebase.h"

class CWnd;
class CDownLoadManger;
class CInstallManger;

class CUpdateManger : public CUpdateManageBase {
public:
    // pNotifyWnd may be null (nothing is posted); its handle is read at each post, so the
    // window may be created after the engine.
    CUpdateManger(int nMaxDownloads, int nMaxInstalls, CWnd* pNotifyWnd);
    ~CUpdateManger() override;

    // Called by the pages on the user-interface thread.
    BOOL AddTaskCopy(UPDATE_ITEM item);
    BOOL AddTask(UPDATE_ITEM* pTask);
    BOOL Start();
    BOOL Stop(BOOL bWait);
    BOOL ResumeTask(int nID);
    BOOL StopTask(int nID);
    // StopTask by the task's record (its nID), with the result reduced to TRUE or FALSE.
    BOOL StopTask(const UPDATE_ITEM& item);
    UPDATE_STATE GetTaskState(int nID);
    int GetTaskSize(int nID);
    int GetDownloadCount();
    int GetInstallCount();
    int GetFinishedCount();
    int GetStoppedCount();
    int GetTotalCount();
    int GetInstallStageCount();
    int GetDownloadPercent();
    int GetInstallPercent();
    void RemoveAll();

    // Called by the managers and their workers (any engine thread).
    void OnDownloadProgress(UPDATE_ITEM* pTask, int nPercent);
    void OnInstallProgress(UPDATE_ITEM* pTask, int nPercent);
    void OnDownloadComplete(UPDATE_ITEM* pTask);
    void OnInstallComplete(UPDATE_ITEM* pTask);
    void OnDownloadStopped(UPDATE_ITEM* pTask);
    void OnInstallStopped(UPDATE_ITEM* pTask);
    void OnDownloadFailed(UPDATE_ITEM* pTask);
    void OnInstallFailed(UPDATE_ITEM* pTask);

    CDownLoadManger* GetDownLoadManger() const { return m_pDownLoadManger; }
    CInstallManger* GetInstallManger() const { return m_pInstallManger; }

    CWnd* m_pNotifyWnd;
    CDownLoadManger* m_pDownLoadManger;
    CInstallManger* m_pInstallManger;
    TASK_LIST m_lstStopped;
    CCriticalSection m_csStopped;
    TASK_LIST m_lstFinished;
    CCriticalSection m_csFinished;
    volatile LONG m_nDownloadSum = 0;
    volatile LONG m_nInstallSum = 0;

private:
    void Notify(UINT nMessage, UPDATE_ITEM* pTask, LPARAM lParam);
    // Files the task in the list; a task of the same id already there is replaced and deleted,
    // so no task is ever left in no list.
    void FileTask(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask);
    int GetPercent(volatile LONG& nSum);
};
