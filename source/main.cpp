// The program's entry. The global objects (app/globals.cpp) exist before main runs; the window
// layer, and with it the Qt application, starts here, then theApp's start-up runs.
#include "networkvexa_update.h"
#include "platform/ui/app.h"

int main(int argc, char** argv)
{
    AfxWinInit(argc, argv);
    // InitInstance returns FALSE on every path, so the main loop never runs.
    const int nExitCode = theApp.InitInstance() ? theApp.Run() : theApp.ExitInstance();
    AfxWinTerm();
    return nExitCode;
}
