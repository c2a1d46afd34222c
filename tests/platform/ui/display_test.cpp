// Which platform the window layer starts Qt with, given QT_QPA_PLATFORM, DISPLAY, the installed
// platforms and whether the X display answers.
#include "platform/ui/display.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/tcp_display.h"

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

// An X server of the test's own on a TCP display of 127.0.0.1 (port 6000 + display): it ends the
// first connections it takes before it answers, as a server does while it resets, and greets the
// later ones with the smallest setup that the X client library takes (one screen, no depths).
class CFakeXServer {
public:
    explicit CFakeXServer(int nDropped) : m_nDropped(nDropped)
    {
        m_listen = vexa_test::ListenOnFreeTcpDisplay(m_nDisplay);
        if (m_listen >= 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~CFakeXServer()
    {
        if (m_listen >= 0) {
            shutdown(m_listen, SHUT_RDWR);  // ends the accept
            m_thread.join();
            close(m_listen);
        }
        for (int fd : m_greeted)
            close(fd);
    }
    // Empty when no display number was free.
    std::string Display() const { return m_nDisplay < 0 ? std::string() : "127.0.0.1:" + std::to_string(m_nDisplay); }
    int Connections() const { return m_nConnections.load(); }

private:
    static bool ReadAll(int fd, uint8_t* pBytes, size_t nSize)
    {
        for (size_t done = 0; done < nSize;) {
            const ssize_t n = read(fd, pBytes + done, nSize - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    void Serve()
    {
        for (;;) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (m_nConnections++ < m_nDropped || !Greet(fd)) {
                close(fd);
                continue;
            }
            m_greeted.push_back(fd);
        }
    }
    static bool Greet(int fd)
    {
        // The request: byte order, pad, version 11.0, authorisation name and data lengths, pad.
        uint8_t request[12];
        if (!ReadAll(fd, request, sizeof request))
            return false;
        const bool bLittle = request[0] == 'l';
        const auto u16 = [&](int at) {
            return bLittle ? request[at] | request[at + 1] << 8 : request[at] << 8 | request[at + 1];
        };
        std::vector<uint8_t> auth(static_cast<size_t>((u16(6) + 3) / 4 * 4 + (u16(8) + 3) / 4 * 4));
        if (!ReadAll(fd, auth.data(), auth.size()))
            return false;
        std::vector<uint8_t> reply;
        const auto put = [&](uint32_t value, int nBytes) {
            for (int i = 0; i < nBytes; ++i)
                reply.push_back(static_cast<uint8_t>(value >> 8 * (bLittle ? i : nBytes - 1 - i)));
        };
        put(1, 1), put(0, 1), put(11, 2), put(0, 2), put((32 + 40) / 4, 2);
        // Release, resource id base and mask, motion buffer, vendor length, longest request,
        // one screen, no pixmap formats, byte and bit order, scanline unit and pad, key codes.
        put(0, 4), put(0x00200000, 4), put(0x001fffff, 4), put(0, 4), put(0, 2), put(0xffff, 2);
        put(1, 1), put(0, 1), put(0, 1), put(0, 1), put(32, 1), put(32, 1), put(8, 1), put(255, 1), put(0, 4);
        // The screen: root, colour map, white, black, input masks, 1024 x 768 (270 x 203 mm),
        // installed maps, root visual, backing stores, save unders, depth 24, no depths.
        put(0x100, 4), put(0x20, 4), put(0xffffff, 4), put(0, 4), put(0, 4), put(1024, 2), put(768, 2);
        put(270, 2), put(203, 2), put(1, 2), put(1, 2), put(0x21, 4), put(0, 1), put(0, 1), put(24, 1), put(0, 1);
        return write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    }

    const int m_nDropped;
    int m_listen = -1;
    int m_nDisplay = -1;
    std::atomic<int> m_nConnections{0};
    std::vector<int> m_greeted;  // the server thread's, read after it ended
    std::thread m_thread;
};

// Sets an environment variable for the scope (nullopt: unset) and restores it.
class CEnvironment {
public:
    CEnvironment(const char* pszName, const std::optional<std::string>& value) : m_name(pszName)
    {
        if (const char* pszOld = std::getenv(pszName))
            m_old = pszOld;
        if (value)
            setenv(pszName, value->c_str(), 1);
        else
            unsetenv(pszName);
    }
    ~CEnvironment()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// An X server that ends a connection while it resets (its last client left) answers the next
// one: the check tries again, a few times, while the server's socket takes connections.
TEST(DisplayTest, AServerThatEndsAConnectionBeforeAnsweringIsTriedAgain)
{
    struct CASE {
        const char* pszName;
        int nDropped;
        DISPLAYSTATE nState;
        const char* pszWhy;
    };
    const CASE cases[] = {
        {"the first connection ended", 1, DISPLAY_READY, ""},
        {"every connection ended", 1000, DISPLAY_UNREACHABLE, "ended each of"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CFakeXServer server(c.nDropped);
        if (server.Display().empty())
            GTEST_SKIP() << "no free TCP display on 127.0.0.1";
        const CEnvironment display("DISPLAY", server.Display());
        const CEnvironment platform("QT_QPA_PLATFORM", std::nullopt);
        const CEnvironment auth("XAUTHORITY", std::string("/nonexistent/Xauthority"));
        const DISPLAYCHOICE choice = CheckDisplay();
        EXPECT_EQ(choice.nState, c.nState) << choice.strWhy;
        EXPECT_NE(choice.strWhy.find(c.pszWhy), std::string::npos) << choice.strWhy;
        EXPECT_EQ(choice.strPlatform, c.nState == DISPLAY_READY ? "xcb" : "");
        EXPECT_GT(server.Connections(), 1) << "not tried again";
        ReleaseDisplayProbe();
    }
}

}  // namespace
