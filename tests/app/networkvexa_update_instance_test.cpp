// Real copies of the program: the second start ends at once while the first runs, also when the
// runtime folder is not safe; without a display the program says what it needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_temp_folder.h"
#include "no_display_spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vexa_app_test::CTempFolder;
using vexa_app_test::ReadBytes;

// A copy of the program in a folder of its own, started with the given runtime folder (and, when
// given, the desktop's runtime folder).
pid_t StartCopy(const std::string& folder, const std::string& runtime, const std::string& desktopRuntime = {})
{
    fs::create_directories(folder);
    const std::string program = folder + "/VexaUpdate";
    fs::copy_file(VEXA_BINARY_DIR "/bin/VexaUpdate", program, fs::copy_options::overwrite_existing);
    std::vector<std::string> env = {"VEXA_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"};
    if (!desktopRuntime.empty())
        env.push_back("XDG_RUNTIME_DIR=" + desktopRuntime);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("VEXA_RUNTIME_DIR=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            (desktopRuntime.empty() || entry.rfind("XDG_RUNTIME_DIR=", 0) != 0))
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

bool LockIsHeld(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// The exit status once the process ended within the time, else -1.
int WaitForExit(pid_t pid, int milliseconds)
{
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// The exit status within the time; else the copy is killed and the result is -1.
int WaitForExitOrKill(pid_t pid, int milliseconds)
{
    const int code = WaitForExit(pid, milliseconds);
    if (code < 0) {
        kill(pid, SIGKILL);
        WaitForExit(pid, 5000);
    }
    return code;
}

// Waits (10 s at most) until a copy holds the lock file.
bool WaitUntilLockHeld(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        if (LockIsHeld(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string Utf16Le(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string Logs(const std::string& folder)
{
    std::string text;
    if (!fs::exists(folder + "/Log"))
        return text;
    for (const auto& entry : fs::recursive_directory_iterator(folder + "/Log"))
        if (entry.is_regular_file())
            text += ReadBytes(entry.path().string());
    return text;
}

TEST(SingleInstanceTest, TheSecondStartEndsAtOnceWhileTheFirstRuns)
{
    CTempFolder folder;
    const std::string runtime = folder.Path("run");
    const pid_t first = StartCopy(folder.Path("first"), runtime);
    ASSERT_GT(first, 0);
    const bool held = WaitUntilLockHeld(runtime + "/mutex-Fetchbay.lock");
    ASSERT_TRUE(held) << "the first copy never took the lock";

    const pid_t second = StartCopy(folder.Path("second"), runtime);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExitOrKill(second, 10000), 0) << "the second copy did not end by itself";
    EXPECT_EQ(WaitForExit(first, 0), -1) << "the first copy ended";
    // The second copy ended before it read or wrote anything of its own.
    EXPECT_FALSE(fs::exists(folder.Path("second/Update.ini")));
    EXPECT_NE(Logs(folder.Path("second")).find(Utf16Le("Another copy of the program is running")), std::string::npos);
    // A record written while the application object is destroyed still reaches the log.
    EXPECT_NE(Logs(folder.Path("second")).find(Utf16Le("Application object destroyed")), std::string::npos);

    kill(first, SIGKILL);
    WaitForExit(first, 5000);
    // Once the first is gone the lock is free again.
    EXPECT_FALSE(LockIsHeld(runtime + "/mutex-Fetchbay.lock"));
}

TEST(SingleInstanceTest, ARuntimeFolderOthersMayWriteDoesNotLetASecondCopyRun)
{
    CTempFolder folder;
    const std::string open = folder.Path("open");
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    const std::string desktop = folder.Path("desktop");
    fs::create_directories(desktop);
    fs::permissions(desktop, fs::perms::owner_all);
    const pid_t first = StartCopy(folder.Path("first"), open, desktop);
    ASSERT_GT(first, 0);
    // The lock went to the next safe folder.
    const bool held = WaitUntilLockHeld(desktop + "/vexa/mutex-Fetchbay.lock");
    EXPECT_TRUE(held) << "the first copy never took the lock";
    EXPECT_FALSE(fs::exists(open + "/mutex-Fetchbay.lock"));

    const pid_t second = StartCopy(folder.Path("second"), open, desktop);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExitOrKill(second, 10000), 0) << "the second copy ran beside the first";
    EXPECT_NE(Logs(folder.Path("second")).find(Utf16Le("Another copy of the program is running")), std::string::npos);
    kill(first, SIGKILL);
    WaitForExit(first, 5000);
}

TEST(NoDisplayTest, TheProgramSaysItNeedsADisplayAndHowToGetOne)
{
    CTempFolder folder;
    const std::string program = folder.Path("VexaUpdate");
    fs::copy_file(VEXA_BINARY_DIR "/bin/VexaUpdate", program);
    const std::string errors = folder.Path("stderr.txt");
    pid_t pid = -1;
    ASSERT_EQ(vexa_app_test::SpawnWithoutDisplay(program, {"VEXA_RUNTIME_DIR=" + folder.Path("run")}, errors, pid), 0);
    EXPECT_EQ(WaitForExitOrKill(pid, 10000), 1) << "the program ran without a display";
    const std::string text = ReadBytes(errors);
    EXPECT_NE(text.find("needs a graphical display"), std::string::npos) << text;
    EXPECT_NE(text.find("scripts/run.sh"), std::string::npos) << text;
    // It ended before its start-up read or wrote anything.
    EXPECT_FALSE(fs::exists(folder.Path("Update.ini")));
    EXPECT_FALSE(fs::exists(folder.Path("run")));
}

TEST(SingleInstanceTest, AStagedClientStartsEvenWhileAnotherCopyRuns)
{
    CTempFolder folder;
    const std::string runtime = folder.Path("run");
    const pid_t first = StartCopy(folder.Path("first"), runtime);
    ASSERT_GT(first, 0);
    const bool held = WaitUntilLockHeld(runtime + "/mutex-Fetchbay.lock");
    ASSERT_TRUE(held);

    // The second copy's folder holds a newer staged installer that leaves a mark when it runs.
    const std::string second = folder.Path("second");
    fs::create_directories(second + "/Update Files");
    const std::string marker = folder.Path("installer ran");
    vexa_app_test::WriteBytes(second + "/Update Files/Setup.exe", "#!/bin/sh\ntouch '" + marker + "'\n");
    fs::permissions(second + "/Update Files/Setup.exe", fs::perms::owner_all);
    vexa_app_test::WriteBytes(second + "/Update Files/Version.txt", Utf16Le("[MANVERSION]\r\nVersion=V9.00\r\n"));
    const pid_t pid = StartCopy(second, runtime);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, 10000), 0);
    for (int i = 0; i < 250 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(Logs(second).find(Utf16Le("Another copy of the program is running")), std::string::npos);

    kill(first, SIGKILL);
    WaitForExit(first, 5000);
}

}  // namespace
