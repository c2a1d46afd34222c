// CInstallManger: the install queue and its worker, which stages a package of this program in
// "Update Files/" or installs a card package below the card root (installpackage.cpp).
//
// Safe forms of the package installer: a zip entry whose name is absolute, holds a ".." segment,
// starts with a drive prefix, names the card root itself, or holds a name the card's FAT file
// system cannot keep (IsCardEntryPath) refuses the whole package before anything is changed, as
// does a package that does not fit in the card's free space. The card root is opened once and
// every write goes below it without following any link; when the root's path no longer names
// that card (pulled out, unmounted) the install fails ("card removed") and the package and its
// ".bk" copy stay. A read-only card (its lock switch set) is refused before any change, and a
// deletion stops at the card's first answer that it can no longer be changed, with one record. A
// file that fails half-way is removed; a "DelFolder" entry that is empty, names the card root or leaves it is
// skipped (logged); an old software folder with a ".." segment is never emptied. The deletion
// instructions are read from the package's bytes: nothing is written to the card for them. Every package
// is read through and checked whole (CheckPackageOnCard) before anything is deleted or written;
// every step works through the one card root opened at the start; the version files are
// written last; and the install counts as done only once the card has flushed what it wrote
// (before the package and its ".bk" are deleted). A ".bk" copy that cannot be made fails the
// install before the card changes.
#pragma once

#include <string>
#include <vector>

#include "engine/updatemanagebase.h"

class CRootFolder;
class CUpdateManger;
class CZipReader;

class CInstallManger : public CUpdateManageBase {
public:
    // No owner, auto-reset stop event.
    CInstallManger();
    CInstallManger(int nMaxThreads, CUpdateManger* pOwner);
    ~CInstallManger() override;

    BOOL AddTask(UPDATE_ITEM* pTask);
    BOOL AddTaskCopy(const UPDATE_ITEM& item);
    BOOL Start();
    BOOL Continue(int nID);
    BOOL StopAll(BOOL bWait);
    BOOL StopTask(int nID);
    // Workers running now; read atomically, as the workers change it from their threads.
    int GetRunningCount() const { return Load(m_nRunning); }
    BOOL StartNextThread();

    int GetTaskState(int nID);
    int GetTaskSize(int nID);
    int GetTaskCount();

    static UINT InstallThread(LPVOID pParam);

    // The package installer: 0 installed, 1 stopped, -1 failed (reported, task deleted).
    int InstallPackage(UPDATE_ITEM* pTask);
    // The archive comment as found in the file's last 260 bytes; empty when there is none.
    static std::string ReadZipComment(const CString& strPath);
    static std::string ReadZipComment(const CZipReader& zip);
    // Opens the archive, else (when it is missing or damaged) its ".bk" copy put in its place;
    // with bCheck every entry must also read back intact, and the task's stop ends the check.
    // FALSE (both files deleted) when neither serves; FALSE with both files kept when the
    // package is refused (a link, not a regular file) or the task was stopped.
    BOOL OpenZipWithBackup(const CString& strPath, CZipReader& zip, BOOL bCheck = FALSE, UPDATE_ITEM* pTask = nullptr);
    static int FindZipEntryBySuffix(CZipReader& zip, const CString& strSuffix);
    // These two open the card root themselves; an install passes the one it opened.
    void ApplyTempIni(CZipReader& zip, int nIndex, UPDATE_ITEM* pTask);
    BOOL DeleteOldMakeFolder(UPDATE_ITEM* pTask, CString strFolder);
    // With the install's root, *pCardError tells a deletion the card ended (as DeleteBelowRoot).
    // The instructions are read from the package's bytes; nothing is written to the card for them.
    void ApplyTempIni(CZipReader& zip, int nIndex, UPDATE_ITEM* pTask, CRootFolder& root, int* pCardError = nullptr);
    BOOL DeleteOldMakeFolder(UPDATE_ITEM* pTask, CString strFolder, CRootFolder& root, int* pCardError = nullptr);
    // DeleteFolder for a folder below the card root, reached only through the root the install
    // opened: nothing is done once the root's path no longer names it, and a deletion stops at
    // the first error that says the card can no longer be changed (gone, read-only, an entry just
    // listed no longer there): one record, FALSE, and *pCardError set as DeleteFolderIn sets it.
    BOOL DeleteBelowRoot(UPDATE_ITEM* pTask, CRootFolder& root, CString strRelative, BOOL bRemoveDir,
                         int* pCardError = nullptr);

    // Nothing calls it: it answers 0 and changes nothing, whatever its seven arguments.
    int Reserved(WPARAM wParam, LPARAM lParam, int nArg3, int nArg4, int nArg5, int nArg6, int nArg7);

    static BOOL StringArrayContains(const std::vector<CString>& arr, const CString& str);

    CUpdateManger* m_pOwner;
    CEvent m_eventStop;
    TASK_LIST m_lstWaiting;
    CCriticalSection m_csWaiting;
    TASK_LIST m_lstActive;
    CCriticalSection m_csActive;
    int m_nMaxThreads;
    volatile LONG m_nRunning = 0;

private:
    void RunWorker();
    void StageOwnPackage(UPDATE_ITEM* pTask);
    void InstallCardPackage(UPDATE_ITEM* pTask);
    void TakeOutOfActive(UPDATE_ITEM* pTask);
    static void RemovePackageFolder(const CString& strPackage);
    void ReportFailed(UPDATE_ITEM* pTask);
    void ReportStopped(UPDATE_ITEM* pTask);
    void ReportProgress(UPDATE_ITEM* pTask, int nPercent);
    BOOL DeleteInstructedFolder(UPDATE_ITEM* pTask, CRootFolder& root, CString strSegment, int* pCardError);
    // A "DelFolder" piece as a path below the card root, written one way ("/" between its names,
    // no "." or empty piece); "" when refused, logged.
    static CString InstructedFolder(CString strSegment);
    // The "DelFolder" pieces the instructions name for the task's card version (none when
    // the card's version is not older than "MinVerNoNedDeL").
    static std::vector<CString> InstructedFolders(const std::string& strIni, const UPDATE_ITEM* pTask);
    // The "_del_" package's old folder below the card root ("" when it may not be emptied).
    static CString OldMakeFolder(UPDATE_ITEM* pTask, const CString& strFolder);
    // A PACKAGE_CHECK value (installpackage.cpp).
    int OpenAndCheck(const CString& strPath, CZipReader& zip, BOOL bCheck, UPDATE_ITEM* pTask);
    // Every entry of the open package read through; a PACKAGE_CHECK value, the zip closed unless OK.
    int TestWholePackage(const CString& strPath, CZipReader& zip, UPDATE_ITEM* pTask);
    // bFromCopy: the package was just mended from its ".bk" copy, which is not tried again.
    int InstallPackage(UPDATE_ITEM* pTask, BOOL bFromCopy);
    // The check of the whole package against the card before anything changes: every name the
    // card can store (its character set, length and depth, no two that differ only in letter
    // case, none both a file and a folder: CPackageNames, which the unzip library uses too),
    // nothing in the way (a file where a folder goes, a folder where a file goes, anything
    // that is neither), read-only files that can be replaced, and the free space: what the
    // files, their folders and the folder entries of new names take, less what the replaced
    // files and the folders emptied before the extraction (vecEmptied) hold. FALSE with strWhy.
    static BOOL CheckPackageOnCard(CZipReader& zip, CRootFolder& root, const std::vector<CString>& vecEmptied,
                                   CString& strWhy);

    CEvent m_eventWorkerEnded;  // auto reset; set each time a worker lowers m_nRunning
    CCriticalSection m_csStart;
    volatile LONG m_nThreads = 0;  // worker threads alive; the destructor waits for 0
};
