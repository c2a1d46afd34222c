// The language table, the language choice from "Setup.ini" and the narrow/wide conversions.
#include "services/codepage.h"

#include <cstring>

#include "platform/core/codepage.h"
#include "services/public.h"

// Looked up by position and by name: g_nLanguageIndex indexes it, LoadLanguage matches names
// exactly, and the name/code converters below match without regard to case, the first matching
// entry winning.
const LANGUAGE_ITEM LANGUAGE_TABLE[LANGUAGE_COUNT] = {
    {u"English", u"en", 28591},    {u"Español", u"es", 28591},  {u"Française", u"fr", 28591},
    {u"Deutsch", u"de", 28591},    {u"中文(简体)", u"cn", 936}, {u"中文(繁體)", u"hk", 950},
    {u"日本の言語", u"jp", 932},   {u"Русский", u"ru", 1251},   {u"Polski", u"pl", 28592},
    {u"Português", u"pt", 28591},  {u"한국의", u"kr", 949},     {u"Svensk", u"se", 28591},
    {u"Nederlands", u"nl", 28591}, {u"Italiano", u"it", 28591},
};

// Used by every conversion below that takes no code page of its own; in this file only
// LoadLanguage changes it.
int g_nCodePage = 28591;
int g_nLanguageIndex = 0;

namespace {

// The conversions take the text up to its first zero, as the zero-terminated originals did.
size_t ZeroLength(const std::string& s) { return strnlen(s.c_str(), s.size()); }

// Stops at the first zero byte, so "ab\0cd" widens as "ab" whatever the code page.
CString Widen(UINT codePage, const std::string& s)
{
    return CString(MultiByteToWide(codePage, s.c_str(), ZeroLength(s)));
}

std::string Narrow(UINT codePage, const CString& s)
{
    return WideToMultiByte(codePage, s.GetString(), WideLength(s.GetString()));
}

}  // namespace

// Applies the Setup.ini choice when the global object is built, so code that runs earlier sees the
// starting values.
CCodePage::CCodePage() { LoadLanguage(); }

CCodePage::~CCodePage() = default;

void CCodePage::LoadLanguage()
{
    CString strPath = GetModuleDir() + u"Setup.ini";
    CString strName = ReadIniValue(u"Setup", u"Language", u"English", strPath);
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        // Exact, case-sensitive match: a name such as "english" finds no entry and leaves both
        // globals as they were.
        if (strName == LANGUAGE_TABLE[i].lpszName) {
            g_nCodePage = LANGUAGE_TABLE[i].nCodePage;
            g_nLanguageIndex = i;
            return;
        }
    }
}

CString GetLanguageCode()
{
    // Read once, so the range check and the lookup see the same index even if another thread
    // stores a new one between them.
    int nIndex = g_nLanguageIndex;
    if (nIndex < 0 || nIndex >= LANGUAGE_COUNT)
        return CString(u"en");
    return CString(LANGUAGE_TABLE[nIndex].lpszCode);
}

CString LanguageNameToCode(CString strName)
{
    for (const LANGUAGE_ITEM& item : LANGUAGE_TABLE)
        if (strName.CompareNoCase(item.lpszName) == 0)
            return CString(item.lpszCode);
    return CString();
}

CString LanguageCodeToName(CString strCode)
{
    for (const LANGUAGE_ITEM& item : LANGUAGE_TABLE)
        if (strCode.CompareNoCase(item.lpszCode) == 0)
            return CString(item.lpszName);
    return CString();
}

std::string LanguageNameToCodeA(CString strName) { return CStringToString(LanguageNameToCode(strName)); }

CString LanguageCodeToNameA(std::string strCode) { return LanguageCodeToName(StringToCString(strCode)); }

void MultiByteToCString(const std::string& str, CString& strOut)
{
    strOut = Widen(static_cast<UINT>(g_nCodePage), str);
}

CString StringToCString(const std::string& str) { return Widen(static_cast<UINT>(g_nCodePage), str); }

std::string CStringToString(const CString& str) { return Narrow(static_cast<UINT>(g_nCodePage), str); }

void CStringToMultiByte(const CString& str, std::string& strOut)
{
    if (str.IsEmpty())
        return;
    strOut = Narrow(CP_ACP, str);
}

// Reads up to strlen with CP_ACP and returns the length plus one for the terminator, so "abc"
// gives 4; a null pointer gives 0 and leaves strOut unchanged.
int AnsiToCString(const char* psz, CString& strOut)
{
    if (!psz)
        return 0;
    strOut = CString(MultiByteToWide(CP_ACP, psz, strlen(psz)));
    return strOut.GetLength() + 1;
}

void MultiByteToCStringCP(const std::string& str, CString& strOut, int nCodePage)
{
    strOut = Widen(static_cast<UINT>(nCodePage), str);
}

std::string CStringToStdString(const CString& str)
{
    if (str.IsEmpty())
        return std::string();
    // Uses CP_ACP, not g_nCodePage, so the same text can narrow differently here than through
    // CStringToString.
    return Narrow(CP_ACP, str);
}
