// Text lookup by text id, the cache of recent lookups, and the four exported text functions.
//
// Every visible text is looked up by its 6-byte id in the user-interface table ("text.tab") of
// the current language in the "language" folder beside the program, English when that language
// has no table. A missing table or id gives "", which GetStdTextOrDefault replaces by the English
// default written beside the id at the call site.
//
// The cache is safe to use from several threads at once (the user-interface thread and the
// engine's workers look texts up): one lock guards its search, insertion and clearing, the file
// is read outside the lock, and every entry keeps its own unshared copy of the id.
//
// Exported functions. They live in the shared library "libvexatext.so" (target vexatext), which
// other programs load at run time; it exports exactly these four functions, under the C++ names
// (g++, Itanium C++ ABI, C++11 std::string) of their signatures, given as VEXATEXT_SYMBOL_*:
//   std::string adsGetStdText(CBinary)                                 VEXATEXT_SYMBOL_GETSTDTEXT
//   CString     adsGetStdText_CString(CBinary)                         ..._GETSTDTEXT_CSTRING
//   std::string adsGetTextFromTextLib(CBinary)                         ..._GETTEXTFROMTEXTLIB
//   std::string adsGetTextFromTextLibEx(CBinary, const std::string&)   ..._GETTEXTFROMTEXTLIBEX
// A caller includes binary.h and cstring.h (the classes passed and returned), looks a symbol up
// with dlsym and calls it through the matching PFN_* type. In the library, the language comes
// from "Setup.ini" beside the loading program, adsGetStdText reads "language/<code>_text.tab"
// beside it, and the two TextLib functions read "<code>_text.tab" in its folder itself.
#pragma once

#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "services/binary.h"
#include "services/datasheet.h"

#define VEXATEXT_SYMBOL_GETSTDTEXT "_Z13adsGetStdTextB5cxx117CBinary"
#define VEXATEXT_SYMBOL_GETSTDTEXT_CSTRING "_Z21adsGetStdText_CString7CBinary"
#define VEXATEXT_SYMBOL_GETTEXTFROMTEXTLIB "_Z21adsGetTextFromTextLibB5cxx117CBinary"
#define VEXATEXT_SYMBOL_GETTEXTFROMTEXTLIBEX                                                                           \
    "_Z23adsGetTextFromTextLibEx7CBinaryRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"

typedef std::string (*PFN_ADSGETSTDTEXT)(CBinary);
typedef CString (*PFN_ADSGETSTDTEXT_CSTRING)(CBinary);
typedef std::string (*PFN_ADSGETTEXTFROMTEXTLIB)(CBinary);
typedef std::string (*PFN_ADSGETTEXTFROMTEXTLIBEX)(CBinary, const std::string&);

// The cache: at most 21 entries in insertion order; only ClearTextCache frees them.
extern std::vector<TEXT_RES*> g_vctTextCache;
// The sheet of the two TextLib functions (path mode 1), opened at their first call.
extern CDataSheet g_TextSheet;
extern bool g_bTextLibOpened;
extern bool g_bHelpTextOpened;

// The text of the id in the current language, or the default when that text is empty.
CString GetStdTextOrDefault(const CBinary& id, const CString& strDefault);
void ClearTextCache();

// Two characters at a time, each pair one byte; any pair that is not hexadecimal gives an
// empty result. A text id is 12 digits ("FF0200000047").
CBinary HexToBinary(const std::string& str);
// The pieces between separators; the text behind the last separator is not a piece. FALSE for
// an empty text (the vector is left as it was) or when there is no piece.
BOOL SplitToVector(const std::string& strText, const std::string& strSeparator, std::vector<std::string>& vctOut);
// A text of "en_ds_help.tab" in the folder of g_TextSheet, opened at the first call (again while
// that fails; g_bHelpTextOpened records it). g_TextSheet and g_bTextLibOpened stay as they are.
std::string GetHelpText(CBinary id);

std::string adsGetStdText(CBinary id);
CString adsGetStdText_CString(CBinary id);
std::string adsGetTextFromTextLib(CBinary id);
// The text with each id written between separators (at odd piece positions) replaced by that
// id's text; the text behind the last separator is dropped. An empty separator gives the text.
std::string adsGetTextFromTextLibEx(CBinary id, const std::string& strSeparator);
