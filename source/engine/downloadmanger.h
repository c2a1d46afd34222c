// CDownLoadManger: the download queue and its workers (ranged, resumable downloads with an
// adaptive number of parallel workers).
//
// Where a package is kept: strDownloadFolder + a folder named after the download address (16
// hexadecimal digits of its hash) + the address's last path segment. Two offers whose addresses
// end in the same file name so never share a file, and the same address always finds its
// partial file again. The last segment must be one plain name ("", ".", ".." and control
// characters are refused as a file that cannot be created).
//
// Performance choices that keep every count and report as they were:
// - Reads still ask for at most 10239 bytes, and progress and stop checks follow each read; the
//   bytes go to the package file in writes of up to 256 kB from a buffer the worker keeps for
//   all its tasks. Everything read is in the file before it is closed and before 100 is
//   reported, so a stopped or resumed download continues from exactly the bytes received.
// - A worker that ends and may start the next one runs that worker on its own thread instead of
//   starting a new thread (further workers get new threads); the counts of running workers are
//   the same.
#pragma once

#include <memory>

#include "engine/updatemanagebase.h"
#include "platform/core/file.h"

class CUpdateManger;
class CHttpClient;
class CHttpResponseT;

class CDownLoadManger : public CUpdateManageBase {
public:
    CDownLoadManger(int nMaxThreads, CUpdateManger* pOwner);
    ~CDownLoadManger() override;

    BOOL AddTaskCopy(UPDATE_ITEM item);
    BOOL AddTask(UPDATE_ITEM* pTask);
    BOOL Start();
    BOOL StopAll(BOOL bWait);
    BOOL Continue(int nID);
    BOOL StopTask(int nID);
    BOOL StartNextThread();

    int GetTaskState(int nID);
    int GetTaskSize(int nID);
    int GetTaskCount();

    // The size the server announces for a request from offset 0; 0 when unknown.
    static DWORD GetHttpFileSize(const CString& strURL);
    BOOL CreateTempFile(UPDATE_ITEM* pTask, CFile& file);
    static UINT DownloadThread(LPVOID pParam);
    // A second downloader that nothing in the program calls: one plain GET of the task's address
    // read in 1024-byte pieces and appended to its package file after skipping what the file
    // holds, with every step written to the log (downloadhttpfile.cpp). TRUE when the exchange
    // ran, also for an error status; the outcome is in the file and nDownloadPercent.
    BOOL DownloadHttpFile(UPDATE_ITEM* pTask);

    // The package file of an address in a download folder; empty when the address does not end
    // in a usable file name.
    static CString GetPackagePath(const CString& strDownloadFolder, const CString& strURL);
    // Whether a folder name is one that GetPackagePath gives an address of its own.
    static BOOL IsPackageFolderName(const CString& strName);

    // Snapshots of the counters.
    int GetAllowedCount() const { return Load(m_nAllowed); }
    int GetRunningCount() const { return Load(m_nRunning); }
    int GetReadingCount() const { return Load(m_nReading); }
    BOOL IsPaused() const { return Load(m_bPause); }

    CUpdateManger* m_pOwner;
    CEvent m_eventStop;  // auto reset
    TASK_LIST m_lstWaiting;
    CCriticalSection m_csWaiting;
    TASK_LIST m_lstActive;
    CCriticalSection m_csActive;
    int m_nMaxThreads;
    volatile LONG m_nReading = 0;
    volatile LONG m_nAllowed = 1;
    volatile LONG m_nRunning = 0;
    volatile LONG m_bPause = 0;

private:
    enum PASS_RESULT { PASS_OUTCOME, PASS_AGAIN };

    void RunWorker();
    // StartNextThread's rule; with bOnThisThread the worker is counted and bClaimed set instead
    // of a thread being started, and the caller runs it.
    BOOL StartWorker(BOOL bOnThisThread, BOOL& bClaimed);
    // pBuffer: the worker's buffer of received bytes on their way to the file.
    void DownloadTask(UPDATE_ITEM* pTask, CHttpClient& client, BYTE* pBuffer, BOOL& bAnswered);
    PASS_RESULT DownloadPass(UPDATE_ITEM* pTask, CHttpClient& client, BYTE* pBuffer, BOOL& bAnswered, LONGLONG& nStart,
                             LONGLONG& nEnd);
    class CPackageFile;
    // Steps of a pass. Each FALSE ends the pass with the task's outcome.
    // Opens the package file and finds the size and where this pass starts.
    BOOL OpenPass(UPDATE_ITEM* pTask, CPackageFile& file, LONGLONG& nTotal, LONGLONG& nCur);
    // The answer to a GET from nCur (a few attempts); null when stopped or never answered.
    std::unique_ptr<CHttpResponseT> RequestPackage(UPDATE_ITEM* pTask, CHttpClient& client, LONGLONG nCur);
    // The status, then for a resumed pass whether the answer fits the file's length.
    BOOL CheckAnswer(UPDATE_ITEM* pTask, CHttpResponseT& response, CFile& file, LONGLONG& nTotal, LONGLONG& nCur);
    BOOL CheckResumedLength(UPDATE_ITEM* pTask, CHttpResponseT& response, CFile& file, LONGLONG& nTotal,
                            LONGLONG& nCur);
    // Reads the body into the file up to nTotal; FALSE when a write failed.
    BOOL WriteBody(UPDATE_ITEM* pTask, CHttpResponseT& response, CFile& file, BYTE* pBuffer, LONGLONG nTotal,
                   LONGLONG& nCur);
    static void EmptyPackageFile(CFile& file);
    void FileOutcome(UPDATE_ITEM* pTask, BOOL bAnswered);
    void ReportPercent(UPDATE_ITEM* pTask, int nPercent);
    // Closes the package file; a failed close pauses all downloads for good.
    BOOL ClosePackageFile(CFile& file);
    void SetPause(const CString& strWhy);

    CEvent m_eventWorkerEnded;     // auto reset; set each time a worker lowers m_nRunning
    CCriticalSection m_csStart;    // one start decision at a time
    volatile LONG m_nThreads = 0;  // worker threads alive; the destructor waits for 0
};
