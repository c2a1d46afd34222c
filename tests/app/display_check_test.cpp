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

TEST(DisplayCheckTest, AnUnreachableDisplayIsReportedPlainly)
{
    const char* displays[] = {":987", "no display at all"};
    for (const char* pszDisplay : displays) {
        SCOPED_TRACE(pszDisplay);
        CTempFolder folder;
        const std::string program = folder.Path("VexaUpdate");
        fs::copy_file(VEXA_BINARY_DIR "/bin/VexaUpdate", program);
        const std::string errors = folder.Path("stderr.txt");
        pid_t pid = -1;
        ASSERT_EQ(vexa_app_test::SpawnWithoutDisplay(
                      program, {"VEXA_RUNTIME_DIR=" + folder.Path("run"), std::string("DISPLAY=") + pszDisplay}, errors,
                      pid),
                  0);
        EXPECT_EQ(WaitForExitOrKill(pid, 30000), 1) << "not a plain failure (134 is Qt's abort)";
        const std::string text = ReadBytes(errors);
        EXPECT_NE(text.find(std::string("cannot open the X display \"") + pszDisplay + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("scripts/run.sh"), std::string::npos) << text;
        EXPECT_EQ(text.find("reinstalling"), std::string::npos) << text;
        // It ended before its start-up read or wrote anything.
        EXPECT_FALSE(fs::exists(folder.Path("Update.ini")));
        EXPECT_FALSE(fs::exists(folder.Path("run")));
    }
}

}  // namespace
