// The shared services' global objects, in the order the program builds them (the application
// folds them into its one file of ordered globals).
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
