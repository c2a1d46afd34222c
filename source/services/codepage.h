// The user-interface language, the program code page and the narrow/wide conversions.
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

struct LANGUAGE_ITEM {
    LPCTSTR lpszName;  // as stored in "Setup.ini" and shown to the user
    LPCTSTR lpszCode;  // two letters: text-table files and the server's language lists
    int nCodePage;     // program code page while the language is chosen
};

inline constexpr int LANGUAGE_COUNT = 14;
extern const LANGUAGE_ITEM LANGUAGE_TABLE[LANGUAGE_COUNT];

// Written in one store each, read by workers without a lock (a reader sees old or new).
extern int g_nCodePage;       // 28591 before the first choice
extern int g_nLanguageIndex;  // 0 before the first choice

class CCodePage {
public:
    CCodePage();
    virtual ~CCodePage();

    // Reads "Language" of section "Setup" in "Setup.ini" beside the program and sets both
    // globals; a name that is not in the table keeps the values they had.
    static void LoadLanguage();
};

// The first of the program's global objects (defined with the others in their fixed order).
extern CCodePage g_CodePage;

CString GetLanguageCode();
CString LanguageNameToCode(CString strName);
CString LanguageCodeToName(CString strCode);
std::string LanguageNameToCodeA(CString strName);
CString LanguageCodeToNameA(std::string strCode);

// Program code page (g_nCodePage).
void MultiByteToCString(const std::string& str, CString& strOut);
CString StringToCString(const std::string& str);
std::string CStringToString(const CString& str);
// The thread's ANSI code page (the locale's character set); empty input leaves strOut as it was.
void CStringToMultiByte(const CString& str, std::string& strOut);

// Further conversions.
int AnsiToCString(const char* psz, CString& strOut);
void MultiByteToCStringCP(const std::string& str, CString& strOut, int nCodePage);
std::string CStringToStdString(const CString& str);
