// Text lookup by text id, the cache of recent lookups, and the four exported text functions.
#include "services/textlib.h"

#include <cctype>
#include <mutex>
#include <new>

#include "services/codepage.h"

bool g_bTextLibOpened = false;
bool g_bHelpTextOpened = false;

namespace {

constexpr size_t CACHE_LIMIT = 20;  // more than this many entries drop the oldest

// Guards g_vctTextCache; constant-initialised, so it is usable before any global is built.
std::mutex s_cacheLock;
// Counts ClearTextCache calls: a text read before a clear (an old language) is not cached after.
unsigned long s_nCacheGeneration = 0;
// g_TextSheet keeps the last found id between calls; one caller at a time.
std::mutex s_textLibLock;

bool FindCached(const CBinary& id, std::string& strText)
{
    for (const TEXT_RES* pEntry : g_vctTextCache) {
        if (pEntry->id == id) {
            strText = pEntry->strText;
            return true;
        }
    }
    return false;
}

std::string ReadStdText(const CBinary& id)
{
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    if (!sheet.Open(TEXT_TABLE_TEXT))
        return "";
    std::string strText = sheet.GetText(id);
    sheet.Close();
    return strText;
}

void OpenTextLib()
{
    if (!g_bTextLibOpened)
        g_bTextLibOpened = g_TextSheet.Open(TEXT_TABLE_TEXT) != FALSE;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

CString GetStdTextOrDefault(const CBinary& id, const CString& strDefault)
{
    CString strText = adsGetStdText_CString(id);
    if (strText.GetLength() < 1)
        return strDefault;
    return strText;
}

void ClearTextCache()
{
    std::lock_guard<std::mutex> lock(s_cacheLock);
    for (TEXT_RES* pEntry : g_vctTextCache)
        delete pEntry;
    g_vctTextCache.clear();
    ++s_nCacheGeneration;
}

std::string adsGetStdText(CBinary id)
{
    std::string strText;
    unsigned long nGeneration = 0;
    {
        std::lock_guard<std::mutex> lock(s_cacheLock);
        if (FindCached(id, strText))
            return strText;
        nGeneration = s_nCacheGeneration;
    }

    // Read outside the lock, so a slow disk does not hold up lookups that hit the cache.
    strText = ReadStdText(id);

    std::lock_guard<std::mutex> lock(s_cacheLock);
    if (nGeneration != s_nCacheGeneration)
        return strText;
    std::string strCached;
    if (FindCached(id, strCached))
        return strCached;  // another thread read it meanwhile
    TEXT_RES* pEntry = nullptr;
    try {
        // The entry's id is a copy of its own: the caller's id may share its block with copies
        // on another thread, and the reference count is not atomic.
        pEntry = new TEXT_RES{CBinary(id.GetData(), id.GetSize()), strText};
        g_vctTextCache.reserve(CACHE_LIMIT + 1);
    } catch (const std::bad_alloc&) {
        delete pEntry;
        return "";
    }
    if (g_vctTextCache.size() > CACHE_LIMIT) {
        delete g_vctTextCache.front();
        g_vctTextCache.erase(g_vctTextCache.begin());
    }
    g_vctTextCache.push_back(pEntry);
    return strText;
}

CString adsGetStdText_CString(CBinary id)
{
    CString strText;
    MultiByteToCString(adsGetStdText(id), strText);
    return strText;
}

std::string adsGetTextFromTextLib(CBinary id)
{
    std::lock_guard<std::mutex> lock(s_textLibLock);
    OpenTextLib();
    return g_TextSheet.GetText(id);
}

std::string adsGetTextFromTextLibEx(CBinary id, const std::string& strSeparator)
{
    std::lock_guard<std::mutex> lock(s_textLibLock);
    OpenTextLib();
    std::string strText = g_TextSheet.GetText(id);
    if (strSeparator.empty())
        return strText;
    std::vector<std::string> vctPieces;
    if (!SplitToVector(strText, strSeparator, vctPieces) || vctPieces.size() <= 1)
        return strText;
    std::string strResult;
    for (size_t i = 0; i < vctPieces.size(); ++i) {
        if (i % 2 == 0)
            strResult += vctPieces[i];
        else
            strResult += g_TextSheet.GetText(HexToBinary(vctPieces[i]));
    }
    return strResult;
}

CBinary HexToBinary(const std::string& str)
{
    CBinary result;
    for (size_t i = 0; i < str.size(); i += 2) {
        const int nHigh = HexDigit(str[i]);
        const int nLow = i + 1 < str.size() ? HexDigit(str[i + 1]) : 0;
        if (nHigh < 0 || nLow < 0)
            return CBinary();
        // A last single digit is a pair of its own: its value alone.
        const int nValue = i + 1 < str.size() ? (nHigh << 4) | nLow : nHigh;
        result.Append(static_cast<BYTE>(nValue));
    }
    return result;
}

BOOL SplitToVector(const std::string& strText, const std::string& strSeparator, std::vector<std::string>& vctOut)
{
    if (strText.empty())
        return FALSE;
    vctOut.clear();
    if (strSeparator.empty())
        return FALSE;
    size_t nPos = 0;
    for (size_t nFound = strText.find(strSeparator); nFound != std::string::npos;
         nFound = strText.find(strSeparator, nPos)) {
        vctOut.push_back(strText.substr(nPos, nFound - nPos));
        nPos = nFound + strSeparator.size();
    }
    return vctOut.empty() ? FALSE : TRUE;
}

std::string GetHelpText(CBinary id)
{
    // The help table has a sheet of its own (in the same folder as g_TextSheet): g_TextSheet keeps
    // the text table open for the TextLib functions for the rest of the process.
    static CDataSheet s_helpSheet;
    std::lock_guard<std::mutex> lock(s_textLibLock);
    if (!g_bHelpTextOpened)
        g_bHelpTextOpened = s_helpSheet.OpenFile("en_ds_help.tab") != FALSE;
    return s_helpSheet.GetText(id);
}
