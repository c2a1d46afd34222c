// The program started with DISPLAY naming a display that cannot be opened, or with none, says so
// and ends with status 1, rather than aborting inside Qt; with an X display that answers it runs
// there whatever QT_QPA_PLATFORM names that is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app_temp_folder.h"
#include "no_display_spawn.h"
#include "platform/ui/display.h"
#include "support/tcp_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vexa_app_test::CTempFolder;
using vexa_app_test::ReadBytes;

// The exit status once the process ended within the time; else it is killed and -1 returned.
int WaitForExitOrKill(pid_t pid, int milliseconds)
{
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Whether a log file lies in the folder (the log makes the folder itself when it is built).
bool HasLogFile(const std::string& folder)
{
    if (!fs::exists(folder))
        return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            return true;
    return false;
}

// WAYLAND_DISPLAY does not count: the program has Qt's X platform only, so a Wayland socket
// named beside no usable X display is no display either (Qt would abort, status 134).
TEST(DisplayCheckTest, AnUnreachableDisplayIsReportedPlainly)
{
    struct CASE {
        const char* pszDisplay;  // nullptr: not set
        const char* pszWayland;  // nullptr: not set
        std::string said;
    };
    const CASE cases[] = {
        {":987", nullptr, "cannot open the X display \":987\""},
        {"no display at all", nullptr, "cannot open the X display \"no display at all\""},
        {":987", "wayland-9", "cannot open the X display \":987\""},
        {nullptr, "wayland-9", "needs a graphical display"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.pszDisplay ? c.pszDisplay : "(no DISPLAY)") + " / " +
                     (c.pszWayland ? c.pszWayland : "(no WAYLAND_DISPLAY)"));
        CTempFolder folder;
        const std::string program = folder.Path("VexaUpdate");
        fs::copy_file(VEXA_BINARY_DIR "/bin/VexaUpdate", program);
        const std::string errors = folder.Path("stderr.txt");
        std::vector<std::string> env = {"VEXA_RUNTIME_DIR=" + folder.Path("run")};
        if (c.pszDisplay)
            env.push_back(std::string("DISPLAY=") + c.pszDisplay);
        if (c.pszWayland)
            env.push_back(std::string("WAYLAND_DISPLAY=") + c.pszWayland);
        pid_t pid = -1;
        ASSERT_EQ(vexa_app_test::SpawnWithoutDisplay(program, env, errors, pid), 0);
        EXPECT_EQ(WaitForExitOrKill(pid, 30000), 1) << "not a plain failure (134 is Qt's abort)";
        const std::string text = ReadBytes(errors);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_NE(text.find("scripts/run.sh"), std::string::npos) << text;
        EXPECT_EQ(text.find("reinstalling"), std::string::npos) << text;
        // It ended before its start-up read or wrote anything.
        EXPECT_FALSE(fs::exists(folder.Path("Update.ini")));
        EXPECT_FALSE(fs::exists(folder.Path("run")));
        EXPECT_FALSE(HasLogFile(folder.Path("Log")));
    }
}

// A virtual X display of the test's own: Xvfb picks a free display number and tells it; ended
// by its id with the test suite.
class CVirtualDisplay {
public:
    // Empty when Xvfb is missing or did not start.
    std::string Start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes its display number to descriptor 3 once it listens.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char xvfb[] = "Xvfb", displayfd[] = "-displayfd", three[] = "3", nolisten[] = "-nolisten", tcp[] = "tcp";
        char* argv[] = {xvfb, displayfd, three, nolisten, tcp, nullptr};
        const int nResult = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (nResult != 0) {
            m_pid = -1;
            close(fds[0]);
            return {};
        }
        std::string number;
        char ch = 0;
        // Ends with the number's line, or with Xvfb's end (it then never listened).
        pollfd pfd{fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 60000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (number.empty() || ch != '\n') {
            Stop();
            return {};
        }
        return ":" + number;
    }
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    ~CVirtualDisplay() { Stop(); }

private:
    pid_t m_pid = -1;
};

bool LockIsHeld(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// kRan once the copy holds its single-instance lock (Qt started and start-up went on; the copy is
// then ended), else its exit status; -1 when neither came within the time.
constexpr int kRan = 1000;
int RunOrExit(pid_t pid, const std::string& lock)
{
    for (int waited = 0; waited <= 60000; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (LockIsHeld(lock)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return kRan;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

class DisplayChoiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = s_xvfb.Start(); }
    static void TearDownTestSuite() { s_xvfb.Stop(); }
    static CVirtualDisplay s_xvfb;
    static std::string s_display;
};
CVirtualDisplay DisplayChoiceTest::s_xvfb;
std::string DisplayChoiceTest::s_display;

// Wayland desktops export QT_QPA_PLATFORM=wayland, also to programs run through XWayland; a
// platform that is installed and asked for (offscreen) is used as asked.
TEST_F(DisplayChoiceTest, EachPlatformAskedForAgainstEachDisplay)
{
    const std::vector<std::string> installed = InstalledQtPlatforms();
    const bool bWaylandInstalled = std::find(installed.begin(), installed.end(), "wayland") != installed.end();
    std::string strNotTried;
    if (s_display.empty())
        strNotTried += "the working display (Xvfb is missing or did not start); ";
    enum { NONE, UNREACHABLE, WORKING };
    const char* const platforms[] = {nullptr, "wayland", "wayland;xcb", "xcb", "offscreen"};
    for (const char* pszPlatform : platforms) {
        const bool bOffscreen = pszPlatform && std::string(pszPlatform) == "offscreen";
        if (pszPlatform && std::string(pszPlatform).rfind("wayland", 0) == 0 && bWaylandInstalled) {
            strNotTried += std::string("\"") + pszPlatform + "\" (Qt's Wayland platform is installed here); ";
            continue;
        }
        for (int nDisplay : {NONE, UNREACHABLE, WORKING}) {
            if (nDisplay == WORKING && s_display.empty())
                continue;
            const std::string display = nDisplay == NONE ? "" : nDisplay == UNREACHABLE ? ":987" : s_display;
            SCOPED_TRACE(std::string("QT_QPA_PLATFORM ") + (pszPlatform ? pszPlatform : "(unset)") + ", DISPLAY " +
                         (display.empty() ? "(unset)" : display));
            CTempFolder folder;
            const std::string program = folder.Path("VexaUpdate");
            fs::copy_file(VEXA_BINARY_DIR "/bin/VexaUpdate", program);
            const std::string errors = folder.Path("stderr.txt");
            std::vector<std::string> env = {"VEXA_RUNTIME_DIR=" + folder.Path("run")};
            if (!display.empty())
                env.push_back("DISPLAY=" + display);
            if (pszPlatform)
                env.push_back(std::string("QT_QPA_PLATFORM=") + pszPlatform);
            pid_t pid = -1;
            ASSERT_EQ(vexa_app_test::SpawnWithoutDisplay(program, env, errors, pid), 0);
            const int nResult = RunOrExit(pid, folder.Path("run/mutex-Fetchbay.lock"));
            const std::string text = ReadBytes(errors);
            if (bOffscreen || nDisplay == WORKING) {
                EXPECT_EQ(nResult, kRan) << "did not run (134 is Qt's abort): " << text;
                continue;
            }
            EXPECT_EQ(nResult, 1) << "not a plain failure (134 is Qt's abort)";
            EXPECT_NE(text.find(nDisplay == NONE ? "needs a graphical display" : "cannot open the X display \":987\""),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("scripts/run.sh"), std::string::npos) << text;
            EXPECT_EQ(text.find("Qt platform plugin"), std::string::npos) << text;
        }
    }
    if (!strNotTried.empty())
        GTEST_SKIP() << "the other cases ran; these are not tried: " << strNotTried;
}

// An X server that takes the connection and never sends its greeting: the check gives up after
// its wait and says what it waited for, as plainly as for a display that is not there. The
// display is a TCP one of 127.0.0.1 (port 6000 + display) whose socket listens and accepts
// nothing; the kernel takes the connection all the same.
TEST(DisplayCheckTest, AServerThatNeverAnswersIsGivenUpAndNamed)
{
    int nDisplay = -1;
    const int listener = vexa_test::ListenOnFreeTcpDisplay(nDisplay);
    if (listener < 0)
        GTEST_SKIP() << "no free TCP display on 127.0.0.1";
    const std::string display = "127.0.0.1:" + std::to_string(nDisplay);
    CTempFolder folder;
    const std::string program = folder.Path("VexaUpdate");
    fs::copy_file(VEXA_BINARY_DIR "/bin/VexaUpdate", program);
    const std::string errors = folder.Path("stderr.txt");
    const std::vector<std::string> env = {"VEXA_RUNTIME_DIR=" + folder.Path("run"), "DISPLAY=" + display,
                                          "XAUTHORITY=" + folder.Path("no Xauthority")};
    pid_t pid = -1;
    ASSERT_EQ(vexa_app_test::SpawnWithoutDisplay(program, env, errors, pid), 0);
    EXPECT_EQ(WaitForExitOrKill(pid, 60000), 1) << "it waited on (-1), or did not end plainly";
    close(listener);
    const std::string text = ReadBytes(errors);
    EXPECT_NE(text.find("cannot open the X display \"" + display + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("did not answer within"), std::string::npos) << text;
    EXPECT_NE(text.find("scripts/run.sh"), std::string::npos) << text;
    EXPECT_FALSE(HasLogFile(folder.Path("Log")));
}

}  // namespace
