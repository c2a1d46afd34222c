// The card's record files, written through the card root, and failed-install names kept for later.
#include "services/cardrecords.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/cardfiles.h"
#include "platform/core/filereplace.h"
#include "platform/core/rootfolder.h"
#include "platform/core/wholefile.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

// Kept in the program folder, one "identity|name" line per failed install.
constexpr char16_t kPendingFile[] = u"FailUpdatePending.txt";

// Every lookup and change goes through the mutex; Noted() builds the single instance on its first
// use.
struct NOTED_CARDS {
    std::mutex lock;
    std::map<CString, CString> identities;  // card root -> identity seen by the scan
};
NOTED_CARDS& Noted()
{
    static NOTED_CARDS s_noted;
    return s_noted;
}

void LogError(const CString& strText) { g_NetLog.WriteLog(u"Error--" + strText, LOG_ERROR, __FILE__, __LINE__); }

CString ErrorText(int err) { return CString::FromUtf8(strerror(err)); }

// "<root>Scan/" -> "<root>" and "Scan/".
BOOL SplitScanPath(const CString& strScanPath, CString& strRoot, CString& strScan)
{
    // Backslashes become slashes and trailing slashes are dropped: "D:\Card\Scan\" gives root
    // "D:/Card/" and scan "Scan/". A path with no slash, or "/" alone, fails.
    CString strPath = strScanPath;
    strPath.Replace(u'\\', u'/');
    while (strPath.GetLength() > 1 && strPath.Right(1) == u"/")
        strPath = strPath.Left(strPath.GetLength() - 1);
    const int nSlash = strPath.ReverseFind(u'/');
    if (nSlash < 0 || nSlash + 1 >= strPath.GetLength())
        return FALSE;
    strRoot = strPath.Left(nSlash + 1);
    strScan = strPath.Mid(nSlash + 1) + u"/";
    return TRUE;
}

CString NotedIdentity(const CString& strRoot)
{
    NOTED_CARDS& n = Noted();
    std::lock_guard<std::mutex> guard(n.lock);
    const auto it = n.identities.find(strRoot);
    return it == n.identities.end() ? CString() : it->second;
}

// Raised only when a root's noted identity changes, including the first noting of a root;
// CCardHeld compares it to decide whether to look at the card again.
std::atomic<unsigned> g_nNotedChanges{0};

void NoteIdentity(const CString& strRoot, const CString& strIdentity)
{
    NOTED_CARDS& n = Noted();
    std::lock_guard<std::mutex> guard(n.lock);
    // operator[] adds an empty entry for a new root, so noting a non-empty identity there counts
    // as a change.
    CString& strNoted = n.identities[strRoot];
    if (strNoted != strIdentity) {
        strNoted = strIdentity;
        g_nNotedChanges.fetch_add(1);
    }
}

// Each item is followed by the separator, the last one too, and every "\n" becomes "\r\n": items
// "a" and "b" with "\n" give "a\r\nb\r\n".
std::string ListText(const std::list<std::string>& lstItems, const std::string& strSep)
{
    std::string strAll;
    for (const std::string& strItem : lstItems) {
        strAll += strItem;
        strAll += strSep;
    }
    // Text mode: a line end is stored as "\r\n".
    std::string strOut;
    strOut.reserve(strAll.size() + strAll.size() / 8);
    for (char ch : strAll) {
        if (ch == '\n')
            strOut += '\r';
        strOut += ch;
    }
    return strOut;
}

// Only text followed by a separator is taken, so "a\nb" yields just "a"; when no item is found,
// lstOut is left as it was and FALSE is returned.
BOOL SplitListText(const std::string& strBytes, const std::string& strSep, std::list<std::string>& lstOut)
{
    const std::string strText = TextFileLines(strBytes);
    if (strText.empty() || strSep.empty())
        return FALSE;
    std::list<std::string> lst;
    for (size_t nFrom = 0, nFound = strText.find(strSep); nFound != std::string::npos;
         nFrom = nFound + strSep.size(), nFound = strText.find(strSep, nFrom))
        lst.push_back(strText.substr(nFrom, nFound - nFrom));
    if (lst.empty())
        return FALSE;
    lstOut = std::move(lst);
    return TRUE;
}

// Opens the root of the card whose scan folder this is, when it is still the card the scan
// noted (or no card was noted there, which notes it now); its identity in *pIdentity.
BOOL OpenCard(const CString& strScanPath, CRootFolder& root, CString* pRelativeScan, CString* pIdentity)
{
    CString strRoot, strScan;
    if (!SplitScanPath(strScanPath, strRoot, strScan))
        return FALSE;
    if (pRelativeScan)
        *pRelativeScan = strScan;
    if (!root.Open(strRoot)) {
        // errno is read at once, before the logging can change it; ELOOP tells a root that is a
        // link apart from one that is gone.
        const int err = errno;
        LogError(err == ELOOP ? u"The card root is a link, refused: " + strRoot : u"The card is gone: " + strRoot);
        return FALSE;
    }
    const CString strNoted = NotedIdentity(strRoot);
    CString strIdentity;
    // A card whose identity cannot be read is refused like a changed card, and the root is closed
    // so a failed call leaves it closed.
    if (!GetCardIdentity(root, strIdentity) || (!strNoted.IsEmpty() && strIdentity != strNoted)) {
        root.Close();
        LogError(u"The card at " + strRoot + u" is not the card that was scanned");
        return FALSE;
    }
    // The first card seen at a root is noted here, so a different card found there later is
    // refused.
    if (strNoted.IsEmpty())
        NoteIdentity(strRoot, strIdentity);
    if (pIdentity)
        *pIdentity = strIdentity;
    return TRUE;
}

// --- Names kept in the program folder ------------------------------------------------------------

struct PENDING {
    std::string identity;
    std::string name;
};

std::list<PENDING> ReadPending(const CString& strProgramFolder)
{
    std::list<PENDING> lst;
    std::string strBytes;
    // The program's own folder and a fixed name; read without following a link all the same.
    if (strProgramFolder.IsEmpty() || !ReadWholeFile(strProgramFolder + kPendingFile, strBytes, MAX_LIST_FILE_BYTES))
        return lst;
    std::list<std::string> lines;
    SplitListText(strBytes, "\n", lines);
    for (const std::string& strLine : lines) {
        const size_t nBar = strLine.find('|');
        // A line is split at its first bar, so "ID|a|b" keeps the name "a|b"; a line with no bar,
        // an empty identity or an empty name is skipped.
        if (nBar == std::string::npos || nBar == 0 || nBar + 1 >= strLine.size())
            continue;
        lst.push_back({strLine.substr(0, nBar), strLine.substr(nBar + 1)});
    }
    return lst;
}

BOOL WritePending(const CString& strProgramFolder, const std::list<PENDING>& lst)
{
    std::list<std::string> lines;
    for (const PENDING& p : lst)
        lines.push_back(p.identity + "|" + p.name);
    const std::string strText = ListText(lines, "\n");
    // The whole list is written again each time, and an empty list is written as zero bytes.
    if (!ReplaceFileSafely(strProgramFolder + kPendingFile, strText.data(), strText.size(), REPLACE_SHARED)) {
        LogError(u"Cannot keep the failed installs in " + strProgramFolder + kPendingFile);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL OpenScannedCard(const CString& strScanPath, CRootFolder& root, CString* pRelativeScan)
{
    return OpenCard(strScanPath, root, pRelativeScan, nullptr);
}

unsigned NotedCardsChanges() { return g_nNotedChanges.load(); }

// A noted identity is answered without touching the card; otherwise OpenCard opens the card and
// notes it.
CString CardIdentityOf(const CString& strScanPath)
{
    CString strRoot, strScan;
    if (strScanPath.IsEmpty() || !SplitScanPath(strScanPath, strRoot, strScan))
        return CString();
    const CString strNoted = NotedIdentity(strRoot);
    if (!strNoted.IsEmpty())
        return strNoted;
    CRootFolder root;
    CString strIdentity;
    return OpenCard(strScanPath, root, nullptr, &strIdentity) ? strIdentity : CString();
}

BOOL WriteCardList(const CString& strScanPath, const CString& strFile, const std::list<std::string>& lstItems,
                   const std::string& strSep, const CString& strIdentity)
{
    CRootFolder root;
    CString strScan, strCard;
    if (!OpenCard(strScanPath, root, &strScan, &strCard)) {
        LogError(u"Cannot write " + strScanPath + strFile);
        return FALSE;
    }
    // Another card's items never reach this one.
    if (strIdentity.IsEmpty() || strCard != strIdentity) {
        LogError(u"Not written: " + strScanPath + strFile + u" holds another card's records");
        return FALSE;
    }
    // By this point the card has been checked to be the card the items belong to, before any byte
    // is written.
    const std::string strText = ListText(lstItems, strSep);
    if (!ReplaceFileBelowRoot(root, strScan + strFile, strText.data(), strText.size())) {
        LogError(u"Cannot write " + strScanPath + strFile + u": " + ErrorText(errno));
        return FALSE;
    }
    // Written through the root it had when it began: it must still be the card.
    if (!root.IsStillThere()) {
        LogError(u"The card went while " + strScanPath + strFile + u" was written");
        return FALSE;
    }
    return TRUE;
}

// On success every entry kept for this card is dropped, and the pending file is rewritten only
// when something was removed; on failure the names not yet kept are added, and FALSE is returned
// even when they were kept.
BOOL SaveFailedInstalls(const CString& strScanPath, const CString& strFile, const CString& strProgramFolder,
                        const std::list<std::string>& lstNames, const CString& strCard)
{
    CString strRoot, strScan;
    SplitScanPath(strScanPath, strRoot, strScan);
    const std::string strIdentity = strCard.ToUtf8();
    const BOOL bWritten = WriteCardList(strScanPath, strFile, lstNames, "\n", strCard);
    // Without a card identity or a program folder nothing can be kept, so only the result of the
    // write counts.
    if (strIdentity.empty() || strProgramFolder.IsEmpty())
        return bWritten;
    std::list<PENDING> pending = ReadPending(strProgramFolder);
    const size_t nBefore = pending.size();
    if (bWritten) {
        pending.remove_if([&](const PENDING& p) { return p.identity == strIdentity; });
        if (pending.size() != nBefore)
            WritePending(strProgramFolder, pending);
        return TRUE;
    }
    BOOL bAdded = FALSE;
    for (const std::string& strName : lstNames) {
        BOOL bKnown = FALSE;
        for (const PENDING& p : pending)
            bKnown |= p.identity == strIdentity && p.name == strName;
        // Empty names and names holding a line end are not kept, since each pending entry must fit
        // on one line.
        if (!bKnown && !strName.empty() && strName.find('\n') == std::string::npos) {
            pending.push_back({strIdentity, strName});
            bAdded = TRUE;
        }
    }
    // The log record is written only when new names were added and the pending file was written.
    if (bAdded && WritePending(strProgramFolder, pending))
        g_NetLog.WriteLog(u"Failed installs kept for the card at " + strRoot, LOG_ERROR, __FILE__, __LINE__);
    return FALSE;
}

// Unlike OpenCard, it notes whatever card is at the root now, replacing an earlier identity and
// raising the change count.
BOOL NoteScannedCard(const CString& strScanPath, const CString& strFailFile, const CString& strProgramFolder)
{
    CString strRoot, strScan;
    if (!SplitScanPath(strScanPath, strRoot, strScan))
        return FALSE;
    CRootFolder root;
    CString strIdentity;
    if (!root.Open(strRoot) || !GetCardIdentity(root, strIdentity))
        return FALSE;
    NoteIdentity(strRoot, strIdentity);
    root.Close();
    if (strProgramFolder.IsEmpty())
        return TRUE;
    std::list<PENDING> pending = ReadPending(strProgramFolder);
    const std::string strId = strIdentity.ToUtf8();
    std::list<std::string> lstKept;
    for (const PENDING& p : pending)
        if (p.identity == strId)
            lstKept.push_back(p.name);
    if (lstKept.empty())
        return TRUE;
    std::list<std::string> lstNames;
    // Its result is not checked: when the list cannot be read, the merge starts from the empty
    // lstNames.
    ReadCardList(strScanPath, strFailFile, lstNames, "\n");
    // A kept name is appended only when the card's list lacks it, so a name already on the card is
    // not listed again.
    for (const std::string& strName : lstKept)
        if (std::find(lstNames.begin(), lstNames.end(), strName) == lstNames.end())
            lstNames.push_back(strName);
    if (!WriteCardList(strScanPath, strFailFile, lstNames, "\n", strIdentity))
        return TRUE;  // kept for the next time
    // This card's entries are removed from the pending file only after the card holds them.
    pending.remove_if([&](const PENDING& p) { return p.identity == strId; });
    WritePending(strProgramFolder, pending);
    return TRUE;
}

BOOL ReadCardList(const CString& strScanPath, const CString& strFile, std::list<std::string>& lstOut,
                  const std::string& strSep)
{
    CRootFolder root;
    CString strScan;
    if (!OpenScannedCard(strScanPath, root, &strScan))
        return FALSE;
    std::string strBytes;
    if (!ReadWholeFileBelowRoot(root, strScan + strFile, strBytes, MAX_LIST_FILE_BYTES)) {
        // A missing file is usual and is not logged; other refusals are logged.
        if (errno != ENOENT)
            LogError(u"Refused to read " + strScanPath + strFile + u": " + ErrorText(errno));
        return FALSE;
    }
    // lstOut is cleared only after a successful read, so an empty file gives an empty list and a
    // failed read leaves the caller's list as it was.
    lstOut.clear();
    SplitListText(strBytes, strSep, lstOut);
    return TRUE;
}
