// The scripted stand-in for the unzip library (see fake_unzip.h).
#include "fake_unzip.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "unzip32/unzip32.h"

namespace {

struct SCRIPT {
    std::vector<std::string> texts[2];  // [0] extraction, [1] listing
    int results[2] = {UNZIP_OK, UNZIP_OK};
    int errnos[2] = {0, 0};
    std::vector<FAKE_UNZIP_CALL> calls;
    FAKE_UNZIP_OBSERVER pfnObserver = nullptr;
};

// Guards g_script, since the test thread scripts and reads while calls may run on another thread.
std::mutex g_lock;
SCRIPT g_script;

// Truncates to nSize - 1 bytes and always terminates, so an over-long archive path or name list is
// cut to fit the fixed fields rather than overflowing them.
void Copy(char* pszTarget, size_t nSize, const std::string& str)
{
    std::strncpy(pszTarget, str.c_str(), nSize - 1);
    pszTarget[nSize - 1] = 0;
}

// Joins the names with "|", with a null array giving "" and a null entry an empty name; for
// example {"a.txt", null, "b"} becomes "a.txt||b".
std::string Join(int nCount, char** ppNames)
{
    std::string joined;
    for (int i = 0; ppNames && i < nCount; ++i)
        joined += (i ? "|" : "") + std::string(ppNames[i] ? ppNames[i] : "");
    return joined;
}

}  // namespace

extern "C" {

// Replacing the whole struct also drops the observer, both passes' texts and the recorded calls.
__attribute__((visibility("default"))) void FakeUnzip_Reset(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_script = SCRIPT();
}

// Built from pointer and length, so a text may hold zero bytes and is printed with its exact size.
__attribute__((visibility("default"))) void FakeUnzip_AddText(int bListing, const char* pText, unsigned long nSize)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_script.texts[bListing ? 1 : 0].emplace_back(pText, nSize);
}

__attribute__((visibility("default"))) void FakeUnzip_SetResult(int bListing, int nResult, int nErrno)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_script.results[bListing ? 1 : 0] = nResult;
    g_script.errnos[bListing ? 1 : 0] = nErrno;
}

__attribute__((visibility("default"))) void FakeUnzip_SetObserver(FAKE_UNZIP_OBSERVER pfnObserver)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_script.pfnObserver = pfnObserver;
}

__attribute__((visibility("default"))) int FakeUnzip_CallCount(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_script.calls.size());
}

// Returns 0 and leaves pCall untouched for a negative or too-large index or a null pCall;
// otherwise copies the record out and returns 1.
__attribute__((visibility("default"))) int FakeUnzip_GetCall(int nIndex, FAKE_UNZIP_CALL* pCall)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (nIndex < 0 || nIndex >= static_cast<int>(g_script.calls.size()) || !pCall)
        return 0;
    *pCall = g_script.calls[static_cast<size_t>(nIndex)];
    return 1;
}

__attribute__((visibility("default"))) int Wiz_SingleEntryUnzip(int nInclude, char** ppInclude, int nExclude,
                                                                char** ppExclude, const UNZIP_OPTIONS* pOptions,
                                                                const UNZIP_CALLBACKS* pCallbacks)
{
    FAKE_UNZIP_CALL call{};
    call.nVersion = pOptions->nVersion;
    call.bListOnly = pOptions->bListOnly;
    call.bRecreateFolders = pOptions->bRecreateFolders;
    call.bOverwrite = pOptions->bOverwrite;
    call.bArchiveOpen = pOptions->bArchiveOpen;
    call.nArchiveFd = pOptions->nArchiveFd;
    Copy(call.szArchive, sizeof(call.szArchive), pOptions->pszArchive ? pOptions->pszArchive : "");
    Copy(call.szDestination, sizeof(call.szDestination), pOptions->pszDestination ? pOptions->pszDestination : "");
    Copy(call.szInclude, sizeof(call.szInclude), Join(nInclude, ppInclude));
    Copy(call.szExclude, sizeof(call.szExclude), Join(nExclude, ppExclude));
    // Preset so the test can tell whether the password callback wrote into the buffer at all.
    std::strcpy(call.szPassword, "unchanged");
    // Each present callback is asked exactly once with fixed arguments, before any text is
    // printed; an absent one records -1.
    call.nReplaceAnswer = pCallbacks->pfnReplace ? pCallbacks->pfnReplace("some/file.txt") : -1;
    call.nPasswordAnswer = pCallbacks->pfnPassword
        ? pCallbacks->pfnPassword(call.szPassword, sizeof(call.szPassword), "Password:", "x.txt")
        : -1;
    if (pCallbacks->pfnMessage)
        pCallbacks->pfnMessage("scripted run");

    const int nPass = pOptions->bListOnly ? 1 : 0;
    std::vector<std::string> texts;
    int nResult;
    int nErrno;
    FAKE_UNZIP_OBSERVER pfnObserver;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        pfnObserver = g_script.pfnObserver;
        texts = g_script.texts[nPass];
        nResult = g_script.results[nPass];
        nErrno = g_script.errnos[nPass];
    }
    // A text whose print answers UNZIP_PRINT_STOP is still counted in nPrinted but not reported to
    // the observer, and the scripted result is replaced by UNZIP_STOPPED.
    for (const std::string& strText : texts) {
        ++call.nPrinted;
        if (pCallbacks->pfnPrint(strText.data(), static_cast<unsigned long>(strText.size())) == UNZIP_PRINT_STOP) {
            call.bStopped = 1;
            nResult = UNZIP_STOPPED;
            break;
        }
        if (pfnObserver)
            pfnObserver(call.nPrinted);
    }
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_script.calls.push_back(call);
    }
    // Set after the call is recorded and the lock released, so the scripted errno is what the
    // caller finds on return.
    errno = nErrno;
    return nResult;
}

}  // extern "C"
