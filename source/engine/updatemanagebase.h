// CUpdateManageBase: the common base of the engine's three objects, with the locked task lists
// and the two folder operations of the workers.
#pragma once

#include <list>

#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/core/types.h"
#include "updateitem.h"

// A task list; every list of the engine goes with a CCriticalSection of its own. Tasks are
// appended at the end, taken from the front and searched from the front.
typedef std::list<UPDATE_ITEM*> TASK_LIST;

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
    // Deletes the folder's contents (files named by four characters or fewer stay), with
    // bRemoveDir the folder itself; FALSE as soon as the task's stop flag is seen.
    BOOL DeleteFolder(UPDATE_ITEM* pTask, CString strFolder, BOOL bRemoveDir);
    int GetItemSize(UPDATE_ITEM* pTask) { return pTask->nSize; }

    // Shows an engine message in a box with an OK button and waits for it to be closed (the
    // workers call it from their own threads).
    static void ShowMessage(const CString& strText);

    int m_bStarted = 0;

protected:
    // The other list operations, each one step under the list's lock.
    void AppendToList(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask);
    UPDATE_ITEM* TakeFirstFromList(TASK_LIST& lst, CCriticalSection& cs);
    int CountList(TASK_LIST& lst, CCriticalSection& cs);
    BOOL IsListEmpty(TASK_LIST& lst, CCriticalSection& cs) { return CountList(lst, cs) == 0; }
    // Takes every task out (in order) and hands them back.
    TASK_LIST TakeAllFromList(TASK_LIST& lst, CCriticalSection& cs);
};

// Text ids of the engine's messages (group 02).
class CBinary;
CBinary EngineTextId(WORD wNumber);
