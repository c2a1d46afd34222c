// The program started with DISPLAY naming a display that cannot be opened says so and ends with
// status 1, rather than aborting inside Qt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_temp_folder.h"
#include "no_display_spawn.h"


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
    }
}

}  // namespace
