// CUpdateManageBase: the common base of the engine's three objects, with the locked task lists
// and the two folder operations of the workers.
#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/rootfolder.h"
#include "platform/core/thread.h"
#include "platform/core/types.h"
#include "updateitem.h"

// A task list; every list of the engine goes with a CCriticalSection of its own. Tasks are
// appended at the end, taken from the front and searched from the front. The list keeps an index
// by id, so that finding, stopping or taking out one task of thousands does not walk them all
// (each row of the pages asks by id). A task's id must not change while it is in a list.
class CTaskList {
public:
    typedef std::list<UPDATE_ITEM*>::const_iterator const_iterator;

    CTaskList() = default;
    // A copy's index would point into the original.
    CTaskList(const CTaskList&) = delete;
    CTaskList& operator=(const CTaskList&) = delete;
    CTaskList(CTaskList&&) noexcept = default;
    CTaskList& operator=(CTaskList&&) noexcept = default;

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    UPDATE_ITEM* front() const { return m_items.front(); }
    UPDATE_ITEM* back() const { return m_items.back(); }

    void push_back(UPDATE_ITEM* pTask);
    void pop_front();
    // The first task with that id; null when none.
    UPDATE_ITEM* Find(int nID) const;
    // Takes the first task with that id out and hands it back; null when none.
    UPDATE_ITEM* Take(int nID);
    // Puts pTask in the place of the first task with its id and hands that one back; null (and
    // nothing changed) when none.
    UPDATE_ITEM* Replace(UPDATE_ITEM* pTask);
    // Takes out every place that holds this task.
    void remove(UPDATE_ITEM* pTask);
    void swap(CTaskList& other) noexcept;
    void clear();

private:
    typedef std::list<UPDATE_ITEM*>::iterator ITEM_POS;
    std::list<UPDATE_ITEM*> m_items;
    // id -> its tasks' places, in list order (nearly always one).
    std::unordered_map<int, std::vector<ITEM_POS>> m_index;
};
typedef CTaskList TASK_LIST;

class CUpdateManageBase {
public:
    CUpdateManageBase() = default;
    virtual ~CUpdateManageBase() = default;
    CUpdateManageBase(const CUpdateManageBase&) = delete;
    CUpdateManageBase& operator=(const CUpdateManageBase&) = delete;

    // The first task with that id, taken out of the list with bRemove; null when none.
    UPDATE_ITEM* FindInList(TASK_LIST& lst, CCriticalSection& cs, int nID, BOOL bRemove);
    // Appends the task unless a task with its id is in the list (one step under the lock).
    BOOL AddToList(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask);
    BOOL RemoveFromList(TASK_LIST& lst, CCriticalSection& cs, int nID);

    // Creates every missing folder of the path; FALSE, after the message "Create folder %s
    // failed", when one cannot be made. All callers of the process take turns.
    static BOOL CreateFolderPath(CString strPath);
    // The same below a folder opened as a root: every missing folder of the relative path is
    // created, and no link at any of its pieces is followed; the message names the first folder
    // that could not be made. folder: the last one, open.
    static BOOL CreateFolderBelow(CRootFolder& root, const CString& strRelative, CFolderHandle& folder);
    // Deletes the folder's contents (files named by four characters or fewer stay, IsShortName;
    // other names go by their bytes, whether or not they are text), with bRemoveDir the folder
    // itself; FALSE as soon as the task's stop flag is seen, and FALSE, with a log record naming
    // each, when anything else stays (the rest is still deleted); an entry already gone is no
    // failure. A folder below the task's card root is reached from the root; no link is ever
    // followed: a link is deleted as itself. A read-only file goes as it is. An entry still
    // listed that nothing reaches stays and is logged, unless the card no longer answers: then the
    // deletion ends at once as for a card removed. One log record for the folder, none per
    // sub-folder deleted: a deep tree's paths would make the log grow with the square of its
    // depth.
    BOOL DeleteFolder(UPDATE_ITEM* pTask, CString strFolder, BOOL bRemoveDir);
    int GetItemSize(UPDATE_ITEM* pTask) { return pTask->nSize; }
    // Whether a folder deletion keeps the file: four characters or fewer, or, for a name that is
    // no text in the card's character set, four bytes or fewer.
    static BOOL IsShortName(const CFolderHandle::ENTRY& entry);

    // Shows an engine message in a box with an OK button and waits for it to be closed (the
    // workers call it from their own threads).
    static void ShowMessage(const CString& strText);

    int m_bStarted = 0;

protected:
    // Whether the path lies below the card root (case ignored), not the root itself.
    static BOOL IsBelowCardRoot(const CString& strPath, const CString& strRoot);
    // Deletes the named folder's tree below parent, never through a link, in steps that cost the
    // same at any depth. An error that says the card can no longer be changed (read-only; with
    // the card's root also gone, or failing) ends it at once with one record, not one per file
    // left, and sets *pCardError: EROFS when read-only, else ENODEV (0 when the card served to the
    // end).
    BOOL DeleteFolderIn(UPDATE_ITEM* pTask, const CFolderHandle& parent, const std::string& strName,
                        const CString& strPath, BOOL bRemoveDir, const CRootFolder* pRoot = nullptr,
                        int* pCardError = nullptr);
    // The other list operations, each one step under the list's lock.
    void AppendToList(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask);
    UPDATE_ITEM* TakeFirstFromList(TASK_LIST& lst, CCriticalSection& cs);
    int CountList(TASK_LIST& lst, CCriticalSection& cs);
    BOOL IsListEmpty(TASK_LIST& lst, CCriticalSection& cs) { return CountList(lst, cs) == 0; }
    // Takes every task out (in order) and hands them back.
    TASK_LIST TakeAllFromList(TASK_LIST& lst, CCriticalSection& cs);
    // Takes every task out and deletes it.
    void DeleteAll(TASK_LIST& lst, CCriticalSection& cs);
    // The size of the task with that id, read under the list's lock; FALSE when none.
    BOOL FindSizeInList(TASK_LIST& lst, CCriticalSection& cs, int nID, int& nSize);
    // Raises the stop flag of the task with that id (FALSE when none), or of every task; its
    // worker files it when it ends.
    BOOL MarkStopped(TASK_LIST& lst, CCriticalSection& cs, int nID);
    void MarkAllStopped(TASK_LIST& lst, CCriticalSection& cs);
    // The state of a task a worker holds: US_STOPPING once asked to stop, else nWorking;
    // US_UNKNOWN when the list has no such task.
    int GetActiveState(TASK_LIST& lst, CCriticalSection& cs, int nID, int nWorking);

    // Worker threads. Both counts are raised before the thread exists, so a wait for them cannot
    // miss it; a thread that cannot start lowers them again and logs strError.
    static BOOL BeginWorker(AFX_THREADPROC pfnThread, LPVOID pParam, volatile LONG& nRunning, volatile LONG& nThreads,
                            const CString& strError);
    // Until no worker runs, for at most WORKER_WAIT_BOUND ms of the clock; each wait lets the
    // user-interface thread go on dispatching (worker message boxes). FALSE, with a log record,
    // when the bound was reached: a worker stuck in a call that does not come back must not hold
    // Pause or the exit for ever.
    static BOOL WaitForRunning(volatile LONG& nRunning, CEvent& eventWorkerEnded);
    // Far above what a worker needs to notice its stop flag (a read waits at most a receive
    // time-out).
    static constexpr DWORD WORKER_WAIT_BOUND = 30000;
    // Until every worker thread is gone: a worker still runs a few steps after it lowered its
    // running count, and the manager must outlive them.
    static void WaitForThreads(volatile LONG& nThreads);
    static LONG Load(const volatile LONG& n) { return __atomic_load_n(&n, __ATOMIC_SEQ_CST); }
};

// Text ids of the engine's messages (group 02).
class CBinary;
CBinary EngineTextId(WORD wNumber);
