// The log for programs built without the application object (see globals_services.cpp).
#include "services/netlog.h"

CNetLog g_NetLog;
