// UPDATE_ITEM, the update task that travels through the engine, its states and the engine's
// window messages.
#pragma once

#include <utility>

#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/core/types.h"

// A plain record: the page fills one on the stack, the engine keeps heap copies. Folders are
// Linux paths with a trailing "/".
struct UPDATE_ITEM {
    int nID = 0;                // the task's row in the update-list page; unique in the engine
    int nSize = 0;              // package size in bytes; below 1 unknown (the download asks)
    int nReserved = 0;          // always 0
    volatile LONG nStop = 0;    // 1 asks the task's worker to stop; written with InterlockedExchange
    int nDownloadPercent = 0;   // 0..100
    int nInstallPercent = 0;    // 0..100
    CString strURL;             // download address; "\" becomes "/" when the download starts
    CString strDownloadFolder;  // folder that receives the package
    CString strOldFolder;       // folder of the installed software the package replaces, or empty
    CString strName;            // software name; "RI ZEDU" in it marks a package of this program
    CString strLocalFile;       // the downloaded package, empty until its file was opened
    CString strNewVersion;      // version offered
    CString strCardVersion;     // version on the card, empty when not installed
    CString strCardRoot;        // root of the card

    UPDATE_ITEM() = default;
    UPDATE_ITEM(const UPDATE_ITEM& other)
        : nID(other.nID), nSize(other.nSize), nReserved(other.nReserved), nStop(other.nStop),
          nDownloadPercent(other.nDownloadPercent), nInstallPercent(other.nInstallPercent), strURL(other.strURL),
          strDownloadFolder(other.strDownloadFolder), strOldFolder(other.strOldFolder), strName(other.strName),
          strLocalFile(other.strLocalFile), strNewVersion(other.strNewVersion), strCardVersion(other.strCardVersion),
          strCardRoot(other.strCardRoot)
    {}
    // The page builds each task once and hands it over: its texts move instead of being copied.
    UPDATE_ITEM(UPDATE_ITEM&& other) noexcept
        : nID(other.nID), nSize(other.nSize), nReserved(other.nReserved), nStop(other.nStop),
          nDownloadPercent(other.nDownloadPercent), nInstallPercent(other.nInstallPercent),
          strURL(std::move(other.strURL)), strDownloadFolder(std::move(other.strDownloadFolder)),
          strOldFolder(std::move(other.strOldFolder)), strName(std::move(other.strName)),
          strLocalFile(std::move(other.strLocalFile)), strNewVersion(std::move(other.strNewVersion)),
          strCardVersion(std::move(other.strCardVersion)), strCardRoot(std::move(other.strCardRoot))
    {}
    UPDATE_ITEM& operator=(const UPDATE_ITEM& other)
    {
        nID = other.nID;
        nSize = other.nSize;
        nReserved = other.nReserved;
        nStop = other.nStop;
        nDownloadPercent = other.nDownloadPercent;
        nInstallPercent = other.nInstallPercent;
        strURL = other.strURL;
        strDownloadFolder = other.strDownloadFolder;
        strOldFolder = other.strOldFolder;
        strName = other.strName;
        strLocalFile = other.strLocalFile;
        strNewVersion = other.strNewVersion;
        strCardVersion = other.strCardVersion;
        strCardRoot = other.strCardRoot;
        return *this;
    }
};

// The stop flag as another thread may have set it.
inline BOOL IsTaskStopped(UPDATE_ITEM* pTask)
{
    return InterlockedCompareExchange(&pTask->nStop, 0, 0) != 0 ? TRUE : FALSE;
}

typedef int UPDATE_STATE;
enum : int {
    US_UNKNOWN = -1,       // in no list of the engine
    US_STOPPED = 0,        // in the coordinator's stopped list
    US_WAIT_DOWNLOAD = 1,  // waiting for a download worker
    US_DOWNLOADING = 2,
    US_WAIT_INSTALL = 3,  // waiting for the install worker
    US_INSTALLING = 4,
    US_FINISHED = 5,  // installed
    US_STOPPING = 6,  // stop requested, the worker still runs
};

// Posted by the engine to its notify window; wParam is the task's nID (WM_USER + 200 .. 207).
enum : UINT {
    WM_DOWNLOAD_PROGRESS = 0x0400 + 200,  // lParam: percent
    WM_INSTALL_PROGRESS = 0x0400 + 201,   // lParam: percent
    WM_DOWNLOAD_DONE = 0x0400 + 202,      // the task now waits for install
    WM_INSTALL_DONE = 0x0400 + 203,       // the task is in the finished list
    WM_DOWNLOAD_REMOVED = 0x0400 + 204,   // download failed; the task was deleted
    WM_INSTALL_REMOVED = 0x0400 + 205,    // install failed; the task was deleted
    WM_DOWNLOAD_PAUSED = 0x0400 + 206,    // stopped before or during its download
    WM_INSTALL_PAUSED = 0x0400 + 207,     // stopped before or during its install
};
