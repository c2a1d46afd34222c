// The shared services' text globals for programs built without the application object (the
// tools and tests that link the services alone). The program itself defines them, in their
// order, in its one file of ordered globals; the linker then never takes this file. The log
// lives in a file of its own: a test program that defines these four itself may still be handed
// a services file that logs, and must then get the log alone, not a second copy of these.
#include <string>
#include <vector>

#include "platform/core/thread.h"
#include "services/datasheet.h"
#include "services/textlib.h"

std::string g_strTextLibPath;
std::vector<TEXT_RES*> g_vctTextCache;
CDataSheet g_TextSheet;
CCriticalSection g_csLogTime;
