// CMyUnzip: two passes of the run-time unzip library on a worker thread, with progress shown in
// the offered item's status text.
#include "engine/myunzip.h"

#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/thread.h"
#include "platform/ui/window.h"
#include "services/netlog.h"

namespace {

// The library's entry point, looked up by this name in Unzip.
constexpr char kEntryPoint[] = "Wiz_SingleEntryUnzip";
// Archive and destination paths with more UTF-8 bytes than this are refused by Run.
constexpr int kMaxNarrowPath = 259;
// A printed listing text that contains this rule arms CountListed's count.
constexpr char16_t kListingRule[] = u":\n---------------------------";

// The callbacks of several extractions may run at once, each on its own worker.
CCriticalSection& UnzipMapLock()
{
    // A function-local static, built on the first call; C++ makes that first construction run only
    // once, even across threads.
    static CCriticalSection cs;
    return cs;
}

// Adds or removes the calling thread's entry under the map lock. A null pointer removes the entry.
void SetMapEntry(CMyUnzip* pUnzip)
{
    CSingleLock lock(&UnzipMapLock(), TRUE);
    if (pUnzip)
        g_mapUnzipThreads[GetCurrentThreadId()] = pUnzip;
    else
        g_mapUnzipThreads.erase(GetCurrentThreadId());
}

// The names of a "|"-separated list, as the library takes them.
std::vector<std::string> SplitNames(const CString& strList)
{
    std::vector<std::string> names;
    int nPos = 0;
    // The loop ends when Tokenize sets nPos below zero. Empty names are skipped, so "a||b" gives
    // two names.
    for (CString strName = strList.Tokenize(u"|", nPos); nPos >= 0; strName = strList.Tokenize(u"|", nPos)) {
        if (!strName.IsEmpty())
            names.push_back(strName.ToUtf8());
    }
    return names;
}

void DebugTrace(const CString& strText) { g_NetLog.WriteLog(strText, LOG_DEBUG, __FILE__, __LINE__); }

}  // namespace

// Only stores its arguments; the library is not touched until Unzip.
CMyUnzip::CMyUnzip(HMODULE hModule, CWnd* pNotifyWnd, LISTVIEWITEM* pItem, int* pStop, STATUSPROC pfnSetStatus)
    : m_hModule(hModule), m_pNotifyWnd(pNotifyWnd), m_pItem(pItem), m_pStop(pStop),
      m_pfnSetStatus(std::move(pfnSetStatus)), m_fdArchive(-1), m_pfnUnzip(nullptr), m_bResult(FALSE), m_nTotal(0),
      m_nDone(0), m_bListing(FALSE), m_bArmed(FALSE), m_nAfterRule(0)
{}

BOOL CMyUnzip::Unzip(const CString& strArchive, const CString& strDestination, const CString& strInclude,
                     const CString& strExclude, int fdArchive)
{
    // The entry point is looked up on every call. If the module lacks it, Unzip returns FALSE
    // before anything else runs.
    m_pfnUnzip = reinterpret_cast<WIZ_SINGLE_ENTRY_UNZIP>(GetProcAddress(m_hModule, kEntryPoint));
    if (!m_pfnUnzip)
        return FALSE;
    m_strArchive = strArchive;
    m_strDestination = strDestination;
    m_strInclude = strInclude;
    m_strExclude = strExclude;
    m_fdArchive = fdArchive;
    m_bResult = FALSE;
    // The thread starts suspended so that m_bAutoDelete can be cleared first. Otherwise the thread
    // object could delete itself before m_hThread is waited on.
    CWinThread* pThread = AfxBeginThread(UnzipThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!pThread)
        return FALSE;
    pThread->m_bAutoDelete = FALSE;
    pThread->ResumeThread();
    // Blocks the caller until both passes end, so Unzip is synchronous and m_bResult is final when
    // it is read.
    WaitForSingleObject(pThread->m_hThread, INFINITE);
    delete pThread;
    SetMapEntry(nullptr);
    return m_bResult;
}

UINT CMyUnzip::UnzipThread(LPVOID pParam)
{
    CMyUnzip* pThis = static_cast<CMyUnzip*>(pParam);
    // The thread registers before any library call, so every callback on this thread finds this
    // object through FindByThread.
    SetMapEntry(pThis);
    const UINT nResult = pThis->Run();
    SetMapEntry(nullptr);
    return nResult;
}

UINT CMyUnzip::Run()
{
    m_bResult = FALSE;
    m_nTotal = 0;
    m_nDone = 0;
    const std::string strArchive = m_strArchive.ToUtf8();
    const std::string strDestination = m_strDestination.ToUtf8();
    // A cut path would name another file or folder.
    if (strArchive.size() > kMaxNarrowPath || strDestination.size() > kMaxNarrowPath) {
        g_NetLog.WriteLog(u"Error--Unzip path too long: " + m_strArchive + u" to " + m_strDestination, LOG_ERROR,
                          __FILE__, __LINE__);
        return 0;
    }
    // The include list wins. The exclude list is used only when no include names are given; for
    // example, include "" and exclude "a|b" gives two exclude names.
    std::vector<std::string> names = SplitNames(m_strInclude);
    const BOOL bInclude = !names.empty();
    if (!bInclude)
        names = SplitNames(m_strExclude);
    // These pointers point into the strings in names. names lives until Run returns, which
    // outlasts both library calls.
    std::vector<char*> pointers;
    for (std::string& strName : names)
        pointers.push_back(strName.data());
    char** ppNames = pointers.empty() ? nullptr : pointers.data();
    const int nNames = static_cast<int>(pointers.size());

    // Extraction runs only after a successful listing pass, whose m_nTotal drives the percentages.
    if (RunPass(TRUE, ppNames, nNames, bInclude) && RunPass(FALSE, ppNames, nNames, bInclude))
        m_bResult = TRUE;
    return 0;
}

BOOL CMyUnzip::RunPass(BOOL bListing, char** ppNames, int nNames, BOOL bInclude)
{
    const std::string strArchive = m_strArchive.ToUtf8();
    const std::string strDestination = m_strDestination.ToUtf8();
    UNZIP_OPTIONS options{};
    options.nVersion = UNZIP_OPTIONS_VERSION;
    options.bListOnly = bListing;
    options.bRecreateFolders = TRUE;
    options.bOverwrite = TRUE;
    options.pszArchive = strArchive.c_str();
    options.pszDestination = strDestination.c_str();
    // When a descriptor is given, the library reads that open archive.
    options.bArchiveOpen = m_fdArchive >= 0;
    options.nArchiveFd = m_fdArchive;
    UNZIP_CALLBACKS callbacks{};
    callbacks.pfnPrint = PrintCallback;
    callbacks.pfnReplace = ReplaceCallback;
    callbacks.pfnPassword = PasswordCallback;
    callbacks.pfnMessage = MessageCallback;

    // Reset before each pass, so a rule seen in the listing pass cannot arm a count during
    // extraction.
    m_bListing = bListing;
    m_bArmed = FALSE;
    m_nAfterRule = 0;
    // Cleared so that the error reported below comes from this call.
    errno = 0;
    // Include names fill the first pair of arguments and exclude names the second.
    const int nResult = bInclude ? m_pfnUnzip(nNames, ppNames, 0, nullptr, &options, &callbacks)
                                 : m_pfnUnzip(0, nullptr, nNames, ppNames, &options, &callbacks);
    if (nResult == UNZIP_OK)
        return TRUE;
    // A stop the user asked for fails the pass without an error record.
    if (nResult == UNZIP_STOPPED && IsStopRequested())
        return FALSE;
    const DWORD dwError = ErrnoToLastError(errno);
    CString strCode;
    strCode.Format(u"%d", static_cast<int>(dwError));
    DebugTrace(strCode);
    CString strWhy;
    strWhy.Format(u"Error--Unzip %s to %s: %s pass failed with %d", m_strArchive, m_strDestination,
                  bListing ? u"listing" : u"extraction", nResult);
    g_NetLog.WriteLog(strWhy, LOG_ERROR, __FILE__, __LINE__);
    return FALSE;
}

CMyUnzip* CMyUnzip::FindByThread()
{
    CSingleLock lock(&UnzipMapLock(), TRUE);
    const auto it = g_mapUnzipThreads.find(GetCurrentThreadId());
    return it == g_mapUnzipThreads.end() ? nullptr : it->second;
}

// A null flag pointer means no stop is ever seen. atomic_ref reads a flag that other threads set.
BOOL CMyUnzip::IsStopRequested() const { return m_pStop && std::atomic_ref<int>(*m_pStop).load() != 0; }

void CMyUnzip::CountListed(const CString& strText)
{
    if (strText.Find(kListingRule) >= 0) {
        m_bArmed = TRUE;
        m_nAfterRule = 0;
        return;
    }
    // Each rule counts at most one text, the second one after it. A name that ends in "/" once
    // trailing spaces are trimmed is a folder and is not counted.
    if (!m_bArmed || ++m_nAfterRule < 2)
        return;
    m_bArmed = FALSE;
    CString strName = strText;
    strName.TrimRight(u' ');
    if (strName.IsEmpty() || strName[strName.GetLength() - 1] != u'/')
        ++m_nTotal;
}

int CMyUnzip::CountExtracted(CString strText)
{
    strText.TrimRight(u" \n\r");
    // Folder entries are neither counted nor shown.
    if (!strText.IsEmpty() && strText[strText.GetLength() - 1] == u'/')
        return 0;
    if (IsStopRequested()) {
        // Removing the entry makes later print callbacks on this thread find nothing and return 0.
        SetMapEntry(nullptr);
        return UNZIP_PRINT_STOP;
    }
    // m_nDone never goes above m_nTotal.
    if (m_nDone < m_nTotal)
        ++m_nDone;
    // Nothing is shown once done reaches total, and this also covers a total of 0, so the division
    // below never divides by zero. With a total of 4, the shown values are 25, 50 and 75 percent.
    if (m_nDone >= m_nTotal)
        return 0;
    if (m_pItem) {
        CString strStatus;
        strStatus.Format(u"Installing...%d", m_nDone * 100 / m_nTotal);
        // The percent sign is appended after formatting, outside the format string.
        strStatus += u"%";
        if (m_pfnSetStatus)
            m_pfnSetStatus(m_pItem, strStatus);
        else
            m_pItem->m_strStatus = strStatus;
    }
    if (m_pNotifyWnd)
        ::PostMessage(m_pNotifyWnd->GetSafeHwnd(), WM_UPDATE_LIST_ITEM, reinterpret_cast<WPARAM>(m_pItem), 0);
    return 0;
}

int CMyUnzip::PrintCallback(const char* pText, unsigned long nSize)
{
    CMyUnzip* pThis = FindByThread();
    if (!pThis || !pText)
        return 0;
    // Texts are bytes of the process code page (UTF-8); a 1-byte text stays 1 unit long.
    const CString strText = CString::FromUtf8(std::string_view(pText, nSize));
    if (pThis->m_bListing) {
        pThis->CountListed(strText);
        return 0;
    }
    // During extraction, texts of one byte or less are not counted.
    return nSize <= 1 ? 0 : pThis->CountExtracted(strText);
}

// Always returns 1 to the library, whatever the file.
int CMyUnzip::ReplaceCallback(const char*) { return 1; }

int CMyUnzip::PasswordCallback(char* pszPassword, int nSize, const char*, const char*)
{
    // Hands back an empty password.
    if (pszPassword && nSize > 0)
        pszPassword[0] = 0;
    return 1;
}

// The library's messages are ignored.
void CMyUnzip::MessageCallback(const char*) {}
