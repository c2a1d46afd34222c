// LISTVIEWITEM: one software package the update server offers for a serial number.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CWinThread;

// A plain record created with new by the list parsers and owned through the application's
// m_mapSoftItems (one vector per serial number); owners delete it with DeleteItem.
class LISTVIEWITEM {
public:
    LISTVIEWITEM();
    ~LISTVIEWITEM();

    // Back to the empty state: no size, empty texts, unchecked, no worker.
    void Init();

    DWORD m_dwSize;           // package size in bytes, 0 while unknown
    CString m_strDownLoadID;  // "DownLoadID" of the version list
    CString m_strVer;         // offered version
    CString m_strPubDate;     // publish date
    CString m_strLanguage;    // language of the package
    CString m_strStatus;      // status text of the item's row
    CString m_strUrl;         // download prefix followed by the item's path
    CString m_strTitle;       // name of the package
    BOOL m_bChecked;          // check state as Select All sets it
    CString m_strLocalFile;   // local file of the per-item download path
    CString m_strFilePath;    // "FilePath" of the version list
    CString m_strMemo;        // release notes
    CWinThread* m_pThread;    // worker of the per-item download path; not owned
    BOOL m_bComplete;         // the per-item download path finished
    int m_nItem = -1;         // row of the item in the update list for the per-item path; -1: none
};

typedef LISTVIEWITEM* PLISTVIEWITEM;

// Applied with std::for_each to a vector of LISTVIEWITEM*: deletes every record (null elements
// are skipped). The vector keeps its dangling pointers; the caller empties it at once.
struct DeleteItem {
    void operator()(LISTVIEWITEM* pItem) const { SafeDelete(pItem); }
    // Deletes the record when the pointer is not null.
    static void SafeDelete(LISTVIEWITEM* pItem)
    {
        if (pItem != nullptr)
            delete pItem;
    }
};
