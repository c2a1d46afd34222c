// The program's entry. The global objects (app/globals.cpp) exist before main runs; the window
// layer, and with it the Qt application, starts here, then theApp's start-up runs.
#include <cstdio>
#include <string>

#include "networkvexa_update.h"
#include "platform/ui/app.h"

int main(int argc, char** argv)
{
    std::string strDisplay;
    if (!CanOpenDisplay(strDisplay)) {
        std::fprintf(stderr,
                     "VexaUpdate cannot open the X display \"%s\" that DISPLAY names.\n"
                     "Start it from a desktop session, or with \"bash scripts/run.sh\", which runs it on a virtual\n"
                     "X display (xvfb-run) when there is no display it can open.\n",
                     strDisplay.c_str());
        return 1;
    }
    if (!AfxWinInit(argc, argv)) {
        std::fputs("VexaUpdate needs a graphical display, and none is set (DISPLAY; it runs on X, also on a\n"
                   "Wayland desktop through XWayland, so WAYLAND_DISPLAY alone is not enough).\n"
                   "Start it from a desktop session, or with \"bash scripts/run.sh\", which runs it on a virtual\n"
                   "X display (xvfb-run) when there is no display.\n",
                   stderr);
        return 1;
    }
    // InitInstance returns FALSE on every path, so the main loop never runs.
    const int nExitCode = theApp.InitInstance() ? theApp.Run() : theApp.ExitInstance();
    AfxWinTerm();
    return nExitCode;
}
