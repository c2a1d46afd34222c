// The program's global objects, in the order they must be built; they are destroyed in reverse.
//
// The language and code page are chosen before anything else; the log outlives the application
// object, so records written while it is destroyed still reach the file. Nothing here makes a Qt
// object: main creates the Qt application after all of these exist.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "networkvexa_update.h"
#include "platform/core/thread.h"
#include "platform/core/wholefile.h"
#include "services/codepage.h"
#include "services/datasheet.h"
#include "services/netlog.h"
#include "services/textlib.h"

class CMyUnzip;

CCodePage g_CodePage;
std::string g_strTextLibPath;
std::vector<TEXT_RES*> g_vctTextCache;
CDataSheet g_TextSheet;
// The external extractor's objects by the thread that runs them.
std::map<unsigned long, CMyUnzip*> g_mapUnzipThreads;
CCriticalSection g_csLogTime;
CNetLog g_NetLog;

namespace {

void LogReadRefusal(const CString& strText)
{
    g_NetLog.WriteLog(u"Error--Refused to read " + strText, LOG_ERROR, __FILE__, __LINE__);
}

// Files refused for their size are logged while the log exists; those refused before it (the
// language is read first of all) are logged when it begins.
struct CReadRefusalLog {
    CReadRefusalLog() { SetReadRefusalProc(LogReadRefusal); }
    ~CReadRefusalLog() { SetReadRefusalProc(nullptr); }
} s_readRefusalLog;

}  // namespace

CNetWorkVexa_UpdateApp theApp;
// The serial numbers typed in the update-list page.
std::set<CString> g_setInputSerial;
// The per-item download path's queues: items whose worker runs, and items waiting for one.
std::vector<LISTVIEWITEM*> g_arrRunningItems;
std::vector<LISTVIEWITEM*> g_arrWaitingItems;
// Installed-software records kept apart from the application's; nothing else uses it.
std::vector<SOFTMANAGE_LIST> g_arrSoftManage;
