// The shared services' global objects for programs built without the application object (the
// tools and tests that link the services alone). The program itself defines them, in their
// order, in its one file of ordered globals; the linker then never takes this file.
#include <string>
#include <vector>

#include "services/datasheet.h"
#include "services/netlog.h"
#include "services/textlib.h"

std::string g_strTextLibPath;
std::vector<TEXT_RES*> g_vctTextCache;
CDataSheet g_TextSheet;
CCriticalSection g_csLogTime;
CNetLog g_NetLog;
