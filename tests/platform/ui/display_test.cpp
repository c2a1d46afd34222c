// Which platform the window layer starts Qt with, given QT_QPA_PLATFORM, DISPLAY, the installed
// platforms and whether the X display answers.
#include "platform/ui/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(DisplayTest, ThePlatformAskedForIsUsedWhenInstalledElseXWhenItAnswers)
{
    const std::vector<std::string> installed = {"xcb", "offscreen", "minimal"};
    struct CASE {
        const char* pszPlatform;  // nullptr: not set
        const char* pszDisplay;   // nullptr: not set
        bool bXAnswers;
        DISPLAYSTATE nState;
        std::string strPlatform;
        std::string strMissing;
    };
    const CASE cases[] = {
        // Nothing asked for: X, when it answers.
        {nullptr, ":5", true, DISPLAY_READY, "xcb", ""},
        {nullptr, ":5", false, DISPLAY_UNREACHABLE, "", ""},
        {nullptr, nullptr, false, DISPLAY_NONE, "", ""},
        {"", ":5", true, DISPLAY_READY, "xcb", ""},
        // A platform that is not installed is passed over.
        {"wayland", ":5", true, DISPLAY_READY, "xcb", "wayland"},
        {"wayland", ":5", false, DISPLAY_UNREACHABLE, "", "wayland"},
        {"wayland", nullptr, false, DISPLAY_NONE, "", "wayland"},
        {"wayland;xcb", ":5", true, DISPLAY_READY, "xcb", "wayland"},
        {"wayland;xcb", nullptr, false, DISPLAY_NONE, "", "wayland"},
        {"wayland-egl;wayland", ":5", true, DISPLAY_READY, "xcb", "wayland-egl,wayland"},
        // X asked for needs its display.
        {"xcb", ":5", true, DISPLAY_READY, "xcb", ""},
        {"XCB", ":5", true, DISPLAY_READY, "XCB", ""},
        {"xcb", ":5", false, DISPLAY_UNREACHABLE, "", ""},
        {"xcb", nullptr, false, DISPLAY_NONE, "", ""},
        {"xcb:nograb", ":5", true, DISPLAY_READY, "xcb:nograb", ""},
        // Another installed platform is used as asked, display or not.
        {"offscreen", nullptr, false, DISPLAY_READY, "offscreen", ""},
        {"offscreen", ":5", true, DISPLAY_READY, "offscreen", ""},
        {"wayland;offscreen", ":5", true, DISPLAY_READY, "offscreen", "wayland"},
        {"minimal:enable_fonts", nullptr, false, DISPLAY_READY, "minimal:enable_fonts", ""},
        // The list is tried in order: X first, the next one when X does not answer.
        {"xcb;offscreen", ":5", true, DISPLAY_READY, "xcb", ""},
        {"xcb;offscreen", ":5", false, DISPLAY_READY, "offscreen", ""},
        {"xcb;offscreen", nullptr, false, DISPLAY_READY, "offscreen", ""},
        {";;wayland;", nullptr, false, DISPLAY_NONE, "", "wayland"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.pszPlatform ? c.pszPlatform : "(unset)") + " / " +
                     (c.pszDisplay ? c.pszDisplay : "(no DISPLAY)") + (c.bXAnswers ? " answering" : ""));
        int nAsked = 0;
        const DISPLAYCHOICE choice = ChooseDisplay(c.pszPlatform, c.pszDisplay, installed, [&] {
            ++nAsked;
            return c.bXAnswers;
        });
        EXPECT_EQ(choice.nState, c.nState);
        EXPECT_EQ(choice.strPlatform, c.strPlatform);
        EXPECT_EQ(choice.strMissing, c.strMissing);
        EXPECT_EQ(choice.strDisplay, c.nState == DISPLAY_UNREACHABLE ? c.pszDisplay : "");
        EXPECT_LE(nAsked, 1) << "the X display is asked once at most";
        if (!c.pszDisplay) {
            EXPECT_EQ(nAsked, 0) << "no display to ask";
        }
    }
}

TEST(DisplayTest, WithoutTheXPlatformInstalledDisplayIsOfNoUse)
{
    const DISPLAYCHOICE choice = ChooseDisplay(nullptr, ":5", {"offscreen"}, [] { return true; });
    EXPECT_EQ(choice.nState, DISPLAY_UNREACHABLE);
}

// The installed platforms are read from the plugins' own descriptions: Qt's X and offscreen
// platforms come with the Qt the program is built with, and each name comes once.
TEST(DisplayTest, InstalledPlatformsAreReadFromThePlugins)
{
    const std::vector<std::string> installed = InstalledQtPlatforms();
    EXPECT_NE(std::find(installed.begin(), installed.end(), "xcb"), installed.end());
    EXPECT_NE(std::find(installed.begin(), installed.end(), "offscreen"), installed.end());
    std::vector<std::string> sorted = installed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& name : installed)
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/"), std::string::npos) << name;
}

}  // namespace
