// Starting programs and opening addresses: the checks before the launcher, and real starts.
#include "platform/core/filesystem.h"
#include "platform/core/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/lasterror.h"

namespace {

namespace fs = std::filesystem;

// Records every path or target it is handed and reports success without starting anything, so a
// test can see whether StartProgram or ShellOpen got as far as the launcher.
class CRecordingLauncher : public IProcessLauncher {
public:
    BOOL Spawn(const CString& strPath) override
    {
        spawned.push_back(strPath.ToUtf8());
        return TRUE;
    }
    BOOL Open(const CString& strTarget) override
    {
        opened.push_back(strTarget.ToUtf8());
        return TRUE;
    }
    std::vector<std::string> spawned;
    std::vector<std::string> opened;
};

// Gives each test a fresh, uniquely named temporary root holding an empty "Update Files" folder,
// and removes the whole root afterwards.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vexa_process_XXXXXX").string();
        // mkdtemp fills in the X's inside pattern's buffer, so pattern holds the real folder name
        // only after this succeeds.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directory(m_root + "/Update Files");
    }
    void TearDown() override
    {
        // The error_code overload keeps TearDown from throwing if the removal fails.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Sets the mode with chmod after writing, so the result does not depend on the umask; returns
    // the path so a caller can use it directly.
    std::string WriteFile(const std::string& path, const std::string& text, mode_t mode)
    {
        // The temporary stream is flushed and closed at the end of this statement, before chmod
        // runs.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    static CString W(const std::string& s) { return CString::FromUtf8(s); }

    std::string m_root;
};

TEST_F(ProcessTest, OnlyAnExecutableRegularFileInsideTheFolderIsStarted)
{
    const std::string folder = m_root + "/Update Files";
    WriteFile(folder + "/Setup.exe", "#!/bin/sh\n", 0755);
    WriteFile(folder + "/plain.txt", "text", 0644);
    // Octal 0757 gives others the write bit, which is the case listed as "writable by others".
    WriteFile(folder + "/shared.exe", "#!/bin/sh\n", 0757);
    WriteFile(m_root + "/outside.exe", "#!/bin/sh\n", 0755);
    fs::create_symlink(folder + "/Setup.exe", folder + "/link.exe");
    fs::create_directory(folder + "/sub.exe");
    // "Linked Files" is a link to the real folder, so a path through it reaches a good program yet
    // must still be refused.
    fs::create_directory_symlink(folder, m_root + "/Linked Files");
    fs::create_directory(m_root + "/Update Files/nested");
    WriteFile(folder + "/nested/inner.exe", "#!/bin/sh\n", 0755);

    struct CASE {
        const char* name;
        std::string path;
        std::string folder;
        bool started;
    } cases[] = {
        {"executable regular file", folder + "/Setup.exe", folder, true},
        {"no folder check", folder + "/Setup.exe", "", true},
        {"folder given with a trailing slash", folder + "/Setup.exe", folder + "/", true},
        {"not executable", folder + "/plain.txt", folder, false},
        {"writable by others", folder + "/shared.exe", folder, false},
        {"symbolic link to a good program", folder + "/link.exe", folder, false},
        {"a folder", folder + "/sub.exe", folder, false},
        {"missing", folder + "/manager_pc.exe", folder, false},
        {"outside the folder", m_root + "/outside.exe", folder, false},
        {"below the folder, not in it", folder + "/nested/inner.exe", folder, false},
        {"folder reached through a link", m_root + "/Linked Files/Setup.exe", m_root + "/Linked Files", false},
        {"relative path", "Update Files/Setup.exe", "", false},
    };
    // Each case gets a fresh launcher and an override object that lives for one iteration, so
    // recorded spawns never carry over between cases.
    for (const CASE& c : cases) {
        CRecordingLauncher launcher;
        CProcessLauncherOverride use(&launcher);
        EXPECT_EQ(StartProgram(W(c.path), W(c.folder)), c.started ? TRUE : FALSE) << c.name;
        // A refusal must come before the launcher: a FALSE return with a spawn recorded would fail
        // here.
        EXPECT_EQ(launcher.spawned.size(), c.started ? 1u : 0u) << c.name;
    }
}

TEST_F(ProcessTest, ARefusedProgramSetsAccessDenied)
{
    WriteFile(m_root + "/plain.txt", "text", 0644);
    CRecordingLauncher launcher;
    CProcessLauncherOverride use(&launcher);
    // The one-argument form is called; the file has no execute bits, so it is refused.
    EXPECT_FALSE(StartProgram(W(m_root + "/plain.txt")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(ProcessTest, OnlyWebAddressesAndExistingAbsolutePathsAreOpened)
{
    struct CASE {
        const char* name;
        std::string target;
        bool opened;
    } cases[] = {
        {"http", "http://127.0.0.1/forget.html", true},
        {"https", "https://example.invalid/a?b=c", true},
        {"scheme in capitals", "HTTPS://example.invalid/", true},
        {"existing folder", m_root, true},
        {"missing path", m_root + "/nothing", false},
        {"relative path", "Update Files", false},
        {"file scheme", "file:///etc/passwd", false},
        {"javascript scheme", "javascript:alert(1)", false},
        {"mail address", "mailto:someone@example.invalid", false},
        {"no host", "http://", false},
        {"empty host", "http:///etc/passwd", false},
        {"line break inside", "http://example.invalid/\n--help", false},
        {"empty", "", false},
    };
    for (const CASE& c : cases) {
        CRecordingLauncher launcher;
        CProcessLauncherOverride use(&launcher);
        EXPECT_EQ(ShellOpen(W(c.target)), c.opened ? TRUE : FALSE) << c.name;
        // ASSERT rather than EXPECT, because the next line indexes opened[0].
        ASSERT_EQ(launcher.opened.size(), c.opened ? 1u : 0u) << c.name;
        if (c.opened) {
            // The launcher must receive the target unchanged, including a scheme written in
            // capitals.
            EXPECT_EQ(launcher.opened[0], c.target) << c.name;
        }
    }
}

// No override is installed here, so the real launcher runs the script.
TEST_F(ProcessTest, TheRealLauncherStartsTheProgramWithoutAShell)
{
    // The program writes a file; a name with a blank and a quote would break any shell line.
    const std::string folder = m_root + "/Update Files";
    // The blank and the apostrophe would split or unbalance an unquoted shell command line; the
    // script itself quotes the name.
    const std::string marker = m_root + "/started it's.txt";
    WriteFile(folder + "/Setup.exe", "#!/bin/sh\necho started > \"" + marker + "\"\n", 0755);
    ASSERT_TRUE(StartProgram(W(folder + "/Setup.exe"), W(folder)));
    // Polls up to 500 times at 10 ms, about five seconds, because the started program runs on its
    // own.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(ProcessTest, TheStartedProgramInheritsNoDescriptorBeyondTheStandardThree)
{
    const std::string folder = m_root + "/Update Files";
    const std::string listing = m_root + "/fds.txt";
    // The shell lists its own descriptors ($$ is the started program itself after exec).
    WriteFile(folder + "/Setup.exe",
              "#!/bin/sh\nls /proc/$$/fd > '" + listing + ".part'; mv '" + listing + ".part' '" + listing + "'\n",
              0755);
    // Opened without O_CLOEXEC, so it reaches the child unless the launcher itself keeps it out.
    const int fd = open((m_root + "/held.txt").c_str(), O_CREAT | O_WRONLY, 0600);  // not close-on-exec
    ASSERT_GE(fd, 3);
    ASSERT_TRUE(StartProgram(W(folder + "/Setup.exe"), W(folder)));
    for (int i = 0; i < 500 && !fs::exists(listing); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Closed only after the child's listing exists, so this number cannot be reused before the
    // child records its own descriptors.
    close(fd);
    std::ifstream in(listing);
    std::vector<int> fds;
    for (int n = 0; in >> n;)
        fds.push_back(n);
    ASSERT_FALSE(fds.empty());
    // The shell keeps its own script on a high descriptor; ours must not be there.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), fd), 0) << "descriptor " << fd << " was inherited";
}

TEST_F(ProcessTest, SetFileOwnerOnlyLeavesOnlyTheOwnersReadAndWrite)
{
    // Starts at 0666 so the call must clear the group and other bits; 0600 also shows no execute
    // bit is added.
    const std::string path = WriteFile(m_root + "/secret.pwd", "x", 0666);
    ASSERT_TRUE(SetFileOwnerOnly(W(path)));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A path that does not exist makes the call report failure.
    EXPECT_FALSE(SetFileOwnerOnly(W(m_root + "/missing")));
}

}  // namespace
