// CUpdateManageBase: locked task lists, folder creation and folder deletion of the engine.
#include "engine/updatemanagebase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/rootfolder.h"
#include "platform/ui/msgbox.h"
#include "services/binary.h"
#include "services/netlog.h"
#include "services/public.h"

CBinary EngineTextId(WORD wNumber)
{
    const BYTE id[6] = {0xFF, 0x02, 0x00, 0x00, HIBYTE(wNumber), LOBYTE(wNumber)};
    return CBinary(id, 6);
}

void CTaskList::push_back(UPDATE_ITEM* pTask)
{
    m_items.push_back(pTask);
    m_index[pTask->nID].push_back(std::prev(m_items.end()));
}

void CTaskList::pop_front() { Take(m_items.front()->nID); }

UPDATE_ITEM* CTaskList::Find(int nID) const
{
    auto it = m_index.find(nID);
    return it == m_index.end() ? nullptr : *it->second.front();
}

UPDATE_ITEM* CTaskList::Take(int nID)
{
    auto it = m_index.find(nID);
    if (it == m_index.end())
        return nullptr;
    const ITEM_POS pos = it->second.front();
    UPDATE_ITEM* pTask = *pos;
    it->second.erase(it->second.begin());
    if (it->second.empty())
        m_index.erase(it);
    m_items.erase(pos);
    return pTask;
}

UPDATE_ITEM* CTaskList::Replace(UPDATE_ITEM* pTask)
{
    auto it = m_index.find(pTask->nID);
    if (it == m_index.end())
        return nullptr;
    UPDATE_ITEM* pOld = *it->second.front();
    *it->second.front() = pTask;
    return pOld;
}

void CTaskList::remove(UPDATE_ITEM* pTask)
{
    auto it = m_index.find(pTask->nID);
    if (it == m_index.end())
        return;
    std::vector<ITEM_POS>& places = it->second;
    for (auto place = places.begin(); place != places.end();) {
        if (**place == pTask) {
            m_items.erase(*place);
            place = places.erase(place);
        } else {
            ++place;
        }
    }
    if (places.empty())
        m_index.erase(it);
}

void CTaskList::swap(CTaskList& other) noexcept
{
    m_items.swap(other.m_items);
    m_index.swap(other.m_index);
}

void CTaskList::clear()
{
    m_items.clear();
    m_index.clear();
}

UPDATE_ITEM* CUpdateManageBase::FindInList(TASK_LIST& lst, CCriticalSection& cs, int nID, BOOL bRemove)
{
    CSingleLock lock(&cs, TRUE);
    return bRemove ? lst.Take(nID) : lst.Find(nID);
}

BOOL CUpdateManageBase::AddToList(TASK_LIST& lst, CCriticalSection& cs, UPDATE_ITEM* pTask)
{
    CSingleLock lock(&cs, TRUE);
    if (lst.Find(pTask->nID))
        return FALSE;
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
    UPDATE_ITEM* pTask = lst.Find(nID);
    if (!pTask)
        return FALSE;
    nSize = pTask->nSize;
    return TRUE;
}

BOOL CUpdateManageBase::MarkStopped(TASK_LIST& lst, CCriticalSection& cs, int nID)
{
    CSingleLock lock(&cs, TRUE);
    UPDATE_ITEM* pTask = lst.Find(nID);
    if (!pTask)
        return FALSE;
    InterlockedExchange(&pTask->nStop, 1);
    return TRUE;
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
    UPDATE_ITEM* pTask = lst.Find(nID);
    if (!pTask)
        return US_UNKNOWN;
    return IsTaskStopped(pTask) ? US_STOPPING : nWorking;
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

BOOL CUpdateManageBase::WaitForRunning(volatile LONG& nRunning, CEvent& eventWorkerEnded)
{
    const DWORD dwStart = GetTickCount();
    while (Load(nRunning) > 0) {
        const DWORD dwWaited = GetTickCount() - dwStart;
        if (dwWaited >= WORKER_WAIT_BOUND) {
            CString strLog;
            strLog.Format(u"Error--%d workers still running after %d ms, no longer waited for",
                          static_cast<int>(Load(nRunning)), static_cast<int>(dwWaited));
            g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
            return FALSE;
        }
        WaitForSingleObject(eventWorkerEnded, 100);
    }
    return TRUE;
}

void CUpdateManageBase::WaitForThreads(volatile LONG& nThreads)
{
    while (Load(nThreads) > 0)
        Sleep(1);
}

namespace {

// All folder creation of the process takes turns. Built on first use and never destroyed:
// workers may still create folders while the program's globals go away.
CCriticalSection* FolderCreationLock()
{
    static CCriticalSection* s_pcsCreate = new CCriticalSection;
    return s_pcsCreate;
}

void ReportFolderFailure(const CString& strFolder, int nErrno)
{
    CString strText;
    strText.Format(u"Create folder %s failed", strFolder);
    g_NetLog.WriteLog(strText + u": " + GetSystemErrorText(ErrnoToLastError(nErrno)), LOG_ERROR, __FILE__, __LINE__);
    // Still under the lock: other callers wait until the box is closed.
    CUpdateManageBase::ShowMessage(strText);
}

}  // namespace

BOOL CUpdateManageBase::CreateFolderBelow(CRootFolder& root, const CString& strRelative, CFolderHandle& folder)
{
    CSingleLock lock(FolderCreationLock(), TRUE);
    CString strWork = strRelative;
    if (strWork.IsEmpty() || strWork[strWork.GetLength() - 1] != u'/')
        strWork += u'/';
    // One folder at a time, so that the message names the first one that could not be made
    // (a link or a file in its place refuses it).
    for (int p = strWork.Find(u'/'); p >= 0; p = strWork.Find(u'/', p + 1)) {
        if (p == 0)
            continue;
        folder = root.OpenFolder(strWork.Left(p), TRUE);
        if (!folder.IsOpen()) {
            ReportFolderFailure(root.GetPath() + strWork.Left(p), errno);
            return FALSE;
        }
    }
    if (!folder.IsOpen())
        folder = root.OpenFolder(CString(), FALSE);
    return folder.IsOpen();
}

BOOL CUpdateManageBase::CreateFolderPath(CString strPath)
{
    CSingleLock lock(FolderCreationLock(), TRUE);

    CString strWork = strPath;
    strWork.Trim();
    if (strWork.IsEmpty() || strWork[strWork.GetLength() - 1] != u'/')
        strWork += u'/';
    std::vector<CString> vecPrefixes;
    for (int p = strWork.Find(u'/', 1); p > 0; p = strWork.Find(u'/', p + 1))
        vecPrefixes.push_back(strWork.Left(p));
    // Most paths exist already or lack only their last folders: look from the deep end, so a
    // package costs a few lookups rather than one per folder of its path.
    size_t nFirstMissing = vecPrefixes.size();
    while (nFirstMissing > 0 && GetFileAttributes(vecPrefixes[nFirstMissing - 1]) == INVALID_FILE_ATTRIBUTES)
        --nFirstMissing;
    for (size_t i = nFirstMissing; i < vecPrefixes.size(); ++i) {
        const CString& strPrefix = vecPrefixes[i];
        if (!CreateDirectory(strPrefix, nullptr)) {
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

    // Below a card root the folder is reached from the root without following any link; elsewhere
    // only the folder's own name is never followed.
    CRootFolder root;
    CFolderHandle parent;
    std::string strName;
    const CString strRoot = pTask ? pTask->strCardRoot : CString();
    if (IsBelowCardRoot(strWork, strRoot)) {
        if (!root.Open(strRoot) || !root.OpenParent(strWork.Mid(strRoot.GetLength()), FALSE, parent, strName))
            return errno == ENOENT;
    } else {
        const CString strResolved = ResolvePathNoCase(strWork);
        const int nSlash = strResolved.ReverseFind(u'/');
        parent =
            CFolderHandle::OpenNoFollow(nSlash > 0 ? strResolved.Left(nSlash) : CString(nSlash == 0 ? u"/" : u"."));
        strName = strResolved.Mid(nSlash + 1).ToUtf8();
        if (!parent.IsOpen())
            return errno == ENOENT;
    }
    return DeleteFolderIn(pTask, parent, strName, strWork, bRemoveDir, root.IsOpen() ? &root : nullptr);
}

BOOL CUpdateManageBase::IsShortName(const CFolderHandle::ENTRY& entry)
{
    // A name that is no text in the card's set has, in any set, no more characters than bytes.
    return entry.strName.IsEmpty() ? entry.strRawName.size() <= 4 : entry.strName.GetLength() <= 4;
}

BOOL CUpdateManageBase::IsBelowCardRoot(const CString& strPath, const CString& strRoot)
{
    return !strRoot.IsEmpty() && strPath.GetLength() > strRoot.GetLength() &&
        strPath.Left(strRoot.GetLength()).CompareNoCase(strRoot) == 0;
}

namespace {

// Whether an error says the card can no longer be changed, rather than one file failing: a
// read-only file system (EROFS) anywhere; with the card's root also a card gone (EIO, ENODEV,
// ENXIO, its path naming another folder). An entry still listed that nothing reaches (ENOENT) is
// a card gone when the card itself no longer answers: the kernel answers ENOENT for what it can
// no longer read, from listings it still keeps, so the device is asked (a sync of its file system
// reports its input/output error).
BOOL IsCardGone(int nError, const CRootFolder* pRoot)
{
    if (nError == EROFS)
        return TRUE;
    if (!pRoot)
        return FALSE;
    if (nError == EIO || nError == ENODEV || nError == ENXIO || !pRoot->IsStillThere())
        return TRUE;
    return nError == ENOENT && !pRoot->Flush();
}

// What the caller is told of a card that can no longer be changed: read-only, or gone.
int CardErrorOf(int nError) { return nError == EROFS ? EROFS : ENODEV; }

// The deletion of a folder tree as DeleteFolder does it: names of four characters or fewer stay
// (the folder listing of the file pattern leaves them out), the task's stop flag and the card are
// looked at before each folder and after each file, and an error that says the card can no longer
// be changed ends it at once. Whatever else stays is logged by name and fails the deletion.
class CFolderDeletion : public CTreeDeletion {
public:
    CFolderDeletion(UPDATE_ITEM* pTask, const CString& strPath, const CRootFolder* pRoot)
        : m_pTask(pTask), m_strPath(strPath), m_pRoot(pRoot)
    {}
    BOOL Keeps(const CFolderHandle::ENTRY& entry) const override { return CUpdateManageBase::IsShortName(entry); }
    // Short text names stay without a word, as they always have; one that is no text is kept by
    // its bytes and said so, as nothing else shows it.
    void Kept(const CString& strRelative, const CFolderHandle::ENTRY& entry) override
    {
        if (entry.strName.IsEmpty())
            g_NetLog.WriteLog(m_strPath + u"/" + strRelative + u"-----kept, a short name that is no text",
                              LOG_INFORMATION, __FILE__, __LINE__);
    }
    BOOL GoesOn() override
    {
        if (m_pTask && IsTaskStopped(m_pTask))
            return FALSE;
        // A card pulled between two entries answers nothing wrong through the folders still open.
        if (m_pRoot && !m_pRoot->IsStillThere()) {
            m_nCardError = ENODEV;
            return FALSE;
        }
        return TRUE;
    }
    // The kernel answers ENOENT for what a failing card no longer lets it read (and may list
    // nothing of such a folder), so the card is asked at once.
    BOOL NotFound() override
    {
        if (m_pRoot && IsCardGone(ENOENT, m_pRoot)) {
            m_nCardError = ENODEV;
            return FALSE;
        }
        return TRUE;
    }
    BOOL Failed(const CString& strRelative, int nError, BOOL) override
    {
        if (IsCardGone(nError, m_pRoot)) {
            m_nCardError = CardErrorOf(nError);
            return FALSE;
        }
        const CString strAt = strRelative.IsEmpty() ? m_strPath : m_strPath + u"/" + strRelative;
        g_NetLog.WriteLog(strAt + u"-----delete failed", LOG_ERROR, __FILE__, __LINE__);
        m_bOk = FALSE;
        return TRUE;
    }
    BOOL m_bOk = TRUE;
    int m_nCardError = 0;

private:
    UPDATE_ITEM* m_pTask;
    const CString& m_strPath;
    const CRootFolder* m_pRoot;
};

// The one record of a deletion the card ended.
void LogCardError(const CString& strPath, int nCardError)
{
    const CString strWhy = nCardError == EROFS ? CString(u"the card is read-only") : CString(u"card removed");
    g_NetLog.WriteLog(u"Error--Deletion stopped, " + strWhy + u": " + strPath, LOG_ERROR, __FILE__, __LINE__);
}

}  // namespace

BOOL CUpdateManageBase::DeleteFolderIn(UPDATE_ITEM* pTask, const CFolderHandle& parent, const std::string& strName,
                                       const CString& strPath, BOOL bRemoveDir, const CRootFolder* pRoot,
                                       int* pCardError)
{
    int nCardErrorHere = 0;
    int& nCardError = pCardError ? *pCardError : nCardErrorHere;
    nCardError = 0;
    CFolderHandle folder = parent.OpenSub(strName);
    if (!folder.IsOpen()) {
        struct stat st;
        if (fstatat(parent.Fd(), strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int nError = errno;
            if (IsCardGone(nError, pRoot)) {
                nCardError = CardErrorOf(nError);
                LogCardError(strPath, nCardError);
                return FALSE;
            }
            return nError == ENOENT;
        }
        // A link in a folder's place: the link goes, never what it names.
        if (S_ISLNK(st.st_mode) && bRemoveDir && parent.DeleteEntry(strName))
            return TRUE;
        g_NetLog.WriteLog(strPath + u"-----not a folder, left", LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    CFolderDeletion steps(pTask, strPath, pRoot);
    const BOOL bWalked = DeleteFolderTree(parent, strName, std::move(folder), bRemoveDir, steps);
    nCardError = steps.m_nCardError;
    if (nCardError != 0)
        LogCardError(strPath, nCardError);
    return bWalked && steps.m_bOk;
}

void CUpdateManageBase::ShowMessage(const CString& strText) { AfxMessageBox(strText, MB_OK); }
