// The shared services' global objects for one test program: include it in exactly one source
// file of the program. The program itself builds them in its one file of ordered globals, whose
// logger and language object run at start-up and fix the program folder before a test can point
// it at a temporary folder; the tests build their loggers themselves.
#pragma once

#include <string>
#include <vector>

#include "platform/core/thread.h"
#include "services/datasheet.h"
#include "services/textlib.h"

std::string g_strTextLibPath;
std::vector<TEXT_RES*> g_vctTextCache;
CDataSheet g_TextSheet;
CCriticalSection g_csLogTime;
