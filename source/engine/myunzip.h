// CMyUnzip: an extractor that drives the run-time unzip library ("libunzip32.so", entry point
// "Wiz_SingleEntryUnzip", see unzip32/unzip32.h) on a worker thread of its own, showing its
// progress in an offered item's status text.
//
// The library's callbacks carry no context: they find their object through g_mapUnzipThreads,
// by the thread that runs it. The worker enters itself there and takes its entry out again
// when it ends, whatever way it ends, so the map never keeps a pointer to a finished extraction.
//
// Two passes: the listing pass counts the files to extract from the library's detailed listing
// (a printed text that holds ":\n---------------------------" arms the count; the second text
// after it counts one file unless it ends, blanks aside, in "/"); the extraction pass counts each
// printed file text and shows "Installing...<n>%" while fewer than all are done (through the
// owner's status setter, which takes the lock that guards the item's status text).
//
// A stop request (the int stop flag set) is honoured at the next extracted file: the callback
// asks the library to stop, the library leaves nothing half-written, and the result is FALSE.
// Archive and destination paths longer than 259 bytes (UTF-8) are refused rather than cut.
#pragma once

#include <functional>
#include <map>

#include "appmessages.h"
#include "listviewitem.h"
#include "platform/core/cstring.h"
#include "platform/core/library.h"
#include "platform/core/types.h"
#include "unzip32/unzip32.h"

class CWnd;

class CMyUnzip {
public:
    // Sets an item's status text under the lock that its readers take (the update-list page's).
    typedef std::function<void(LISTVIEWITEM* pItem, const CString& strStatus)> STATUSPROC;

    // Without pfnSetStatus the status text is written directly: for items no other thread reads.
    CMyUnzip(HMODULE hModule, CWnd* pNotifyWnd, LISTVIEWITEM* pItem, int* pStop, STATUSPROC pfnSetStatus = nullptr);
    // fdArchive, when not -1, is the archive already open (and checked) by the caller: both
    // passes read that open, never the path again (strArchive then only names it).
    BOOL Unzip(const CString& strArchive, const CString& strDestination, const CString& strInclude,
               const CString& strExclude, int fdArchive = -1);
    static UINT UnzipThread(LPVOID pParam);

private:
    static CMyUnzip* FindByThread();
    static int PrintCallback(const char* pText, unsigned long nSize);
    static int ReplaceCallback(const char* pszFile);
    static int PasswordCallback(char* pszPassword, int nSize, const char* pszPrompt, const char* pszEntry);
    static void MessageCallback(const char* pszText);

    UINT Run();
    // One library call; TRUE when it reported success.
    BOOL RunPass(BOOL bListing, char** ppNames, int nNames, BOOL bInclude);
    void CountListed(const CString& strText);
    int CountExtracted(CString strText);
    BOOL IsStopRequested() const;

    HMODULE m_hModule;
    CWnd* m_pNotifyWnd;
    LISTVIEWITEM* m_pItem;
    int* m_pStop;
    STATUSPROC m_pfnSetStatus;
    CString m_strArchive;
    CString m_strDestination;
    CString m_strInclude;
    CString m_strExclude;
    int m_fdArchive;
    WIZ_SINGLE_ENTRY_UNZIP m_pfnUnzip;
    BOOL m_bResult;
    int m_nTotal;
    int m_nDone;
    // The listing pass's counting state.
    BOOL m_bListing;
    BOOL m_bArmed;
    int m_nAfterRule;
};

// The extractions by the thread that runs them (built with the program's globals).
extern std::map<unsigned long, CMyUnzip*> g_mapUnzipThreads;
