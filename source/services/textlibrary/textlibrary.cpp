// The shared text library (libvexatext.so): the four exported text functions for programs that
// load it at run time, with the library's own copies of the text globals.
//
// The loading program plays the part of the program: the language comes from "Setup.ini" in its
// folder when the library is loaded, adsGetStdText reads "language/" in its folder, and the two
// TextLib functions read its folder itself. Only the four functions are exported
// (textlibrary.map); their symbol names are listed in services/textlib.h.
#include <string>
#include <vector>

#include "services/codepage.h"
#include "services/datasheet.h"
#include "services/textlib.h"

namespace {

struct CLanguageAtLoad {
    CLanguageAtLoad() { CCodePage::LoadLanguage(); }
};
CLanguageAtLoad s_language;

}  // namespace

std::string g_strTextLibPath;
std::vector<TEXT_RES*> g_vctTextCache;
CDataSheet g_TextSheet;

namespace {

// No application object clears the cache here: the library frees its entries when unloaded.
struct CCacheRelease {
    ~CCacheRelease() { ClearTextCache(); }
};
CCacheRelease s_cacheRelease;

}  // namespace
