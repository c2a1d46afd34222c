// The display the window layer runs on: one check, used by every start of the layer.
//
// QT_QPA_PLATFORM may list platforms, separated by ";" as Qt reads it, each a name with optional
// ":" options. The first one listed that is installed is taken: any platform but X is used as
// asked (offscreen, for instance); X ("xcb") only while DISPLAY names an X display that answers,
// else the next one listed is tried. Names that are not installed (a Wayland desktop exports
// "wayland", which this program does not have) are passed over, and with none taken the program
// runs on X when DISPLAY answers. Qt itself would end the process (status 134) on a platform it
// cannot load or a display it cannot open; the check says so before Qt is started.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum DISPLAYSTATE {
    DISPLAY_READY,        // strPlatform is what Qt is started with
    DISPLAY_NONE,         // no DISPLAY, and no other installed platform asked for
    DISPLAY_UNREACHABLE,  // DISPLAY names an X display that does not answer
};

struct DISPLAYCHOICE {
    DISPLAYSTATE nState = DISPLAY_NONE;
    std::string strPlatform;  // when ready: "xcb", "offscreen", or a listed entry with its options
    std::string strDisplay;   // DISPLAY's value, when unreachable
    std::string strWhy;       // when unreachable: what was tried and waited for, when known
    std::string strMissing;   // the platforms asked for that are not installed, "," between them
};

// The check over this process's environment and the installed platforms (asked once per call:
// the environment may change between calls, as tests change it). A connection that found the X
// display answering stays open until ReleaseDisplayProbe: an X server resets when its last client
// leaves and refuses connections meanwhile, which would fail Qt's own connection. For the same
// reason a connection that failed is tried again, a few times, while the display's socket still
// takes connections. The X server's answer is waited for 10 seconds at most.
DISPLAYCHOICE CheckDisplay();
// Called once Qt holds its own connection (or will not make one).
void ReleaseDisplayProbe();

// The rule alone: pszPlatform and pszDisplay as the environment gives them (nullptr when unset),
// installed the platform names Qt can load, xAnswers whether DISPLAY's X display answers (asked
// at most once, and only when X is considered).
DISPLAYCHOICE ChooseDisplay(const char* pszPlatform, const char* pszDisplay, const std::vector<std::string>& installed,
                            const std::function<bool()>& xAnswers);

// The platform names (lower case) of the Qt platform plugins this process can load: those in
// QT_QPA_PLATFORM_PLUGIN_PATH, in "platforms" below each QT_PLUGIN_PATH folder, below Qt's own
// plugin folder and beside the executable, and those built in. Read from each plugin's metadata;
// no plugin is loaded.
std::vector<std::string> InstalledQtPlatforms();
