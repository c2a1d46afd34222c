// The program's entry. The global objects (app/globals.cpp) exist before main runs; the window
// layer, and with it the Qt application, starts here, then theApp's start-up runs.
#include <cstdio>
#include <string>

#include "networkvexa_update.h"
#include "platform/ui/app.h"
#include "platform/ui/display.h"

namespace {

// Said when QT_QPA_PLATFORM asked for platforms this program does not have.
std::string MissingPlatforms(const DISPLAYCHOICE& choice)
{
    if (choice.strMissing.empty())
        return std::string();
    return "(QT_QPA_PLATFORM asks for \"" + choice.strMissing +
        "\", which this program does not have; it runs on X.)\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const DISPLAYCHOICE choice = CheckDisplay();
    if (choice.nState == DISPLAY_UNREACHABLE) {
        const std::string strWhy = choice.strWhy.empty() ? std::string() : " (" + choice.strWhy + ")";
        std::fprintf(stderr,
                     "VexaUpdate cannot open the X display \"%s\" that DISPLAY names%s.\n%s"
                     "Start it from a desktop session, or with \"bash scripts/run.sh\", which runs it on a virtual\n"
                     "X display (xvfb-run) when there is no display it can open.\n",
                     choice.strDisplay.c_str(), strWhy.c_str(), MissingPlatforms(choice).c_str());
        return 1;
    }
    if (choice.nState == DISPLAY_NONE || !AfxWinInit(argc, argv)) {
        std::fprintf(stderr,
                     "VexaUpdate needs a graphical display, and none is set (DISPLAY; it runs on X, also on a\n"
                     "Wayland desktop through XWayland, so WAYLAND_DISPLAY alone is not enough).\n%s"
                     "Start it from a desktop session, or with \"bash scripts/run.sh\", which runs it on a virtual\n"
                     "X display (xvfb-run) when there is no display.\n",
                     MissingPlatforms(choice).c_str());
        return 1;
    }
    // InitInstance returns FALSE on every path, so the main loop never runs.
    const int nExitCode = theApp.InitInstance() ? theApp.Run() : theApp.ExitInstance();
    AfxWinTerm();
    return nExitCode;
}
