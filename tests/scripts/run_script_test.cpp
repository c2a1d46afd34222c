// The demo script (scripts/run.sh) in a folder of its own, on a build made beforehand, with a
// stand-in for the program: one demo of a folder at a time, nothing left behind by Ctrl+C, and
// the servers' ports kept from one run to the next while they are free.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vexa_test::CTempFolder;
using vexa_test::ReadBytes;
using vexa_test::WriteBytes;

// Stands in for the program: tells its id and where it runs, then ends as told (or waits to be
// interrupted).
const char* const kStub = R"(#!/bin/sh
echo "$$" >"$VEXA_STUB_MARK.pid"
echo "${DISPLAY:-}" >"$VEXA_STUB_MARK.part"
mv "$VEXA_STUB_MARK.part" "$VEXA_STUB_MARK"
if [ "$VEXA_STUB_END" = wait ]; then exec sleep 600; fi
exit "$VEXA_STUB_END"
)";

bool HaveProgram(const char* pszName)
{
    const std::string command = std::string("command -v ") + pszName + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool LockIsFree(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool bFree = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return bFree;
}

// Polls a condition every 20 ms for at most a minute.
template <typename F> bool WaitFor(F condition)
{
    for (int waited = 0; waited <= 60000; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool PortAnswers(int nPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(nPort));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bAnswers = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    close(fd);
    return bAnswers;
}

// The texts as the null-ended pointer list that posix_spawn takes (argv, envp).
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's own mount namespace with a tmpfs over /media, so that the demo card's mounts touch
// nothing of the machine's; the test goes back to the machine's namespace at its end.
class CPrivateMedia {
public:
    CPrivateMedia()
    {
        if (geteuid() != 0) {
            m_why = "mounting the demo card needs root";
            return;
        }
        if (!fs::is_directory("/media")) {
            m_why = "this machine has no /media";
            return;
        }
        m_nOwnNamespace = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_nOwnNamespace < 0 || unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("no mount namespace of the test's own: ") + strerror(errno);
            return;
        }
        m_bEntered = true;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/media", "tmpfs", 0, "mode=0755") != 0)
            m_why = std::string("no private /media: ") + strerror(errno);
    }
    ~CPrivateMedia()
    {
        if (m_bEntered && setns(m_nOwnNamespace, CLONE_NEWNS) != 0)
            ADD_FAILURE() << "the test did not leave its mount namespace: " << strerror(errno);
        if (m_nOwnNamespace >= 0)
            close(m_nOwnNamespace);
    }
    // Empty when the namespace is ready.
    const std::string& Why() const { return m_why; }

private:
    int m_nOwnNamespace = -1;
    bool m_bEntered = false;
    std::string m_why;
};

// How many mounts lie at the path, stacked ones counted.
int MountsAt(const std::string& path)
{
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    int nMounts = 0;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        nMounts += point == path ? 1 : 0;
    }
    return nMounts;
}

// A process's start time since boot (field 22 of its stat), "" when it is gone.
std::string ProcessStart(pid_t pid)
{
    std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(") ");
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
    }
    return field;
}

bool ProcessGone(pid_t pid)
{
    // A child of the test that ended is reaped here; any other is gone once kill finds none.
    waitpid(pid, nullptr, WNOHANG);
    return kill(pid, 0) != 0;
}

// One run of the script, in a process group of its own as a terminal gives it (Ctrl+C reaches
// the whole group).
class CRun {
public:
    CRun(const std::string& root, const std::vector<std::string>& args, std::vector<std::string> env,
         const std::string& outputs)
        : m_out(outputs + ".out"), m_err(outputs + ".err")
    {
        std::vector<std::string> argv = {"bash", root + "/scripts/run.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawnp(&m_pid, "bash", &actions, &attr, argp.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CRun()
    {
        // A run the test did not see end, or whose script alone was killed: its whole group goes
        // (the group's id stays taken while one of it lives).
        if (m_pid > 0 && (m_status < 0 || m_bScriptKilled))
            kill(-m_pid, SIGKILL);
        if (m_pid > 0 && m_status < 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool Started() const { return m_pid > 0; }
    bool Ended()
    {
        int status = 0;
        if (m_status < 0 && m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status >= 0;
    }
    // The exit status, or -1 when the run did not end within a minute.
    int Wait()
    {
        WaitFor([this] { return Ended(); });
        return m_status;
    }
    void Interrupt() { kill(-m_pid, SIGINT); }
    // The script's process alone, as kill -9 of it in a terminal: what it started lives on.
    void KillScript()
    {
        m_bScriptKilled = true;
        kill(m_pid, SIGKILL);
    }
    void Kill() { kill(-m_pid, SIGKILL); }
    std::string Out() const { return ReadBytes(m_out); }
    std::string Err() const { return ReadBytes(m_err); }

private:
    std::string m_out, m_err;
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_bScriptKilled = false;
};

class RunScriptTest : public ::testing::Test {
protected:
    // The build the script runs on, made once: the peers and the settings writer as built, and
    // the stand-in in the program's place.
    static void SetUpTestSuite()
    {
        s_build = new CTempFolder("vexa_run_build");
        const std::string bin = s_build->Path("bin");
        fs::create_directories(bin);
        for (const char* name : {"fake_http_server", "fake_update_server", "svrinfo_writer"})
            fs::copy_file(std::string(VEXA_BINARY_DIR "/bin/") + name, bin + "/" + name);
        WriteBytes(bin + "/VexaUpdate", kStub);
        fs::permissions(bin + "/VexaUpdate", fs::perms::owner_all);
    }
    static void TearDownTestSuite()
    {
        delete s_build;
        s_build = nullptr;
    }

    void SetUp() override
    {
        fs::create_directories(m_folder.Path("root/scripts"));
        fs::create_directories(m_folder.Path("root/res"));
        fs::create_directories(m_folder.Path("root/out"));
        fs::create_directories(m_folder.Path("tmp"));
        fs::copy_file(VEXA_TEST_SOURCE_DIR "/scripts/run.sh", m_folder.Path("root/scripts/run.sh"));
        fs::copy_file(VEXA_TEST_SOURCE_DIR "/res/app_icon.bmp", m_folder.Path("root/res/app_icon.bmp"));
        fs::create_directory_symlink(s_build->Root(), m_folder.Path("root/out/build"));
    }

    // DISPLAY as given ("" for none); the stand-in ends with stubEnd ("wait": when interrupted).
    // extra: further environment entries.
    std::unique_ptr<CRun> Start(const std::vector<std::string>& args, const std::string& display,
                                const std::string& stubEnd, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> env = {
            "PATH=" + m_strPathFront + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + m_folder.Path("tmp"),
            "TMPDIR=" + m_folder.Path("tmp"),
            "VEXA_DEMO_PREBUILT=1",
            "VEXA_STUB_MARK=" + Mark(),
            "VEXA_STUB_END=" + stubEnd,
        };
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        env.insert(env.end(), extra.begin(), extra.end());
        fs::remove(Mark());
        return std::make_unique<CRun>(m_folder.Path("root"), args, env,
                                      m_folder.Path("run" + std::to_string(++m_nRuns)));
    }

    // Waits until the stand-in runs; false when the run ended first.
    bool WaitForProgram(CRun& run)
    {
        return WaitFor([&] { return fs::exists(Mark()) || run.Ended(); }) && fs::exists(Mark());
    }

    // The ports the run announced ("update server on 127.0.0.1:U, packages on http://127.0.0.1:H/").
    static bool Ports(const std::string& out, int& nUpdate, int& nHttp)
    {
        std::smatch m;
        static const std::regex kLine(R"(update server on 127\.0\.0\.1:(\d+), packages on http://127\.0\.0\.1:(\d+)/)");
        if (!std::regex_search(out, m, kLine))
            return false;
        nUpdate = std::stoi(m[1]);
        nHttp = std::stoi(m[2]);
        return true;
    }

    std::string Demo(const std::string& name) const { return m_folder.Path("root/out/demo/" + name); }
    std::string Lock() const { return m_folder.Path("root/out/demo.lock"); }
    std::string Mark() const { return m_folder.Path("program started"); }

    // The settings writer keeps no log beside itself.
    static bool BuildHasLog() { return fs::exists(s_build->Path("bin/Log")); }

    static CTempFolder* s_build;
    CTempFolder m_folder{"vexa_run"};
    int m_nRuns = 0;
    std::string m_strPathFront;  // folders searched first for the script's commands, ":" after each
};
CTempFolder* RunScriptTest::s_build = nullptr;

TEST_F(RunScriptTest, ASecondRunAndAFreshStartAreRefusedWhileADemoRuns)
{
    auto demo = Start({}, ":0", "wait");
    ASSERT_TRUE(demo->Started());
    ASSERT_TRUE(WaitForProgram(*demo)) << demo->Err();
    const std::string settings = ReadBytes(Demo("program/SvrInfo.txt"));
    ASSERT_FALSE(settings.empty());

    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--fresh"}}) {
        SCOPED_TRACE(args.empty() ? "run.sh" : "run.sh --fresh");
        auto second = Start(args, ":0", "0");
        EXPECT_EQ(second->Wait(), 1);
        EXPECT_NE(second->Err().find("a demo of this folder is already running"), std::string::npos) << second->Err();
        EXPECT_EQ(second->Err().find("Text file busy"), std::string::npos) << second->Err();
        EXPECT_FALSE(fs::exists(Mark())) << "a second program ran";
        // The running demo's folder is as it was.
        EXPECT_TRUE(fs::exists(Demo("program/VexaUpdate")));
        EXPECT_EQ(ReadBytes(Demo("program/SvrInfo.txt")), settings);
    }
    EXPECT_FALSE(demo->Ended());

    demo->Interrupt();
    EXPECT_EQ(demo->Wait(), 128 + SIGINT);
    EXPECT_TRUE(LockIsFree(Lock()));
}

TEST_F(RunScriptTest, ARunThatWasKilledBlocksNoLaterOne)
{
    auto killed = Start({}, ":0", "wait");
    ASSERT_TRUE(WaitForProgram(*killed)) << killed->Out() << killed->Err();
    killed->Kill();
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
    // Its lock file stays; it blocks nothing.
    ASSERT_TRUE(fs::exists(Lock()));
    ASSERT_TRUE(WaitFor([&] { return LockIsFree(Lock()); }));

    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--fresh"}}) {
        SCOPED_TRACE(args.empty() ? "run.sh" : "run.sh --fresh");
        auto next = Start(args, ":0", "0");
        EXPECT_EQ(next->Wait(), 0) << next->Err();
        EXPECT_TRUE(fs::exists(Mark())) << next->Err();
    }
}

TEST_F(RunScriptTest, CtrlCOnTheVirtualDisplayLeavesNothingBehind)
{
    if (!HaveProgram("xvfb-run") || !HaveProgram("Xvfb"))
        GTEST_SKIP() << "xvfb-run or Xvfb is not installed";
    auto demo = Start({}, "", "wait");
    ASSERT_TRUE(WaitForProgram(*demo)) << demo->Err();
    EXPECT_NE(ReadBytes(Mark()).rfind(":", 0), std::string::npos) << "not on a virtual display";
    // The display's number and key are told, for a viewer to be pointed at it.
    const std::string display = ReadBytes(Mark()).substr(0, ReadBytes(Mark()).find('\n'));
    const std::string told = "the virtual display is " + display + ", its key " + Demo("Xauthority");
    EXPECT_TRUE(WaitFor([&] { return demo->Out().find(told) != std::string::npos; })) << demo->Out();
    int nUpdate = 0, nHttp = 0;
    ASSERT_TRUE(Ports(demo->Out(), nUpdate, nHttp)) << demo->Out();

    demo->Interrupt();
    EXPECT_EQ(demo->Wait(), 128 + SIGINT);
    // Everything that held the demo's lock has ended; the servers ended with the script.
    EXPECT_TRUE(WaitFor([&] { return LockIsFree(Lock()); }));
    EXPECT_FALSE(PortAnswers(nUpdate));
    EXPECT_FALSE(PortAnswers(nHttp));
    for (const auto& entry : fs::directory_iterator(m_folder.Path("tmp")))
        ADD_FAILURE() << "left in the temporary folder: " << entry.path();
    EXPECT_FALSE(fs::exists(Demo("Xauthority")));
    EXPECT_FALSE(BuildHasLog());
}

TEST_F(RunScriptTest, TheServersKeepTheirPortsWhileTheyAreFree)
{
    auto first = Start({}, ":0", "0");
    ASSERT_EQ(first->Wait(), 0) << first->Err();
    int nUpdate = 0, nHttp = 0;
    ASSERT_TRUE(Ports(first->Out(), nUpdate, nHttp)) << first->Out();
    // A package the program downloaded from that server.
    const std::string package = Demo("program/demo/986890000001/download/0123456789abcdef/BMW_V12.00.zip");
    WriteBytes(package, "part of a package");

    auto second = Start({}, ":0", "0");
    ASSERT_EQ(second->Wait(), 0) << second->Err();
    int nUpdate2 = 0, nHttp2 = 0;
    ASSERT_TRUE(Ports(second->Out(), nUpdate2, nHttp2)) << second->Out();
    EXPECT_EQ(nUpdate2, nUpdate);
    EXPECT_EQ(nHttp2, nHttp);
    EXPECT_TRUE(fs::exists(package)) << "a download to resume was removed";

    // Something else took the download server's port: another port, and the packages of the
    // old address go, as nothing asks for them again.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(nHttp));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    auto third = Start({}, ":0", "0");
    EXPECT_EQ(third->Wait(), 0) << third->Err();
    close(fd);
    int nUpdate3 = 0, nHttp3 = 0;
    ASSERT_TRUE(Ports(third->Out(), nUpdate3, nHttp3)) << third->Out();
    EXPECT_NE(nHttp3, nHttp);
    EXPECT_EQ(nUpdate3, nUpdate);
    EXPECT_FALSE(fs::exists(Demo("program/demo/986890000001/download")));
    EXPECT_FALSE(BuildHasLog());
}

// kill -9 of the script, then the program closed: its servers and its card go, by the parent's
// end where the system signals it and else by the next run, which then keeps the ports, mounts
// the card once and starts afresh when asked.
TEST_F(RunScriptTest, AKilledRunLeavesNoCardOrServersToTheNext)
{
    const CPrivateMedia media;
    if (!media.Why().empty())
        GTEST_SKIP() << media.Why();
    const std::string stubs = m_folder.Path("no parent-death signal");
    fs::create_directories(stubs);
    WriteBytes(stubs + "/setpriv", "#!/bin/sh\nexit 1\n");
    fs::permissions(stubs + "/setpriv", fs::perms::owner_all);
    const std::string card = "/media/vexa-demo";
    struct CASE {
        const char* pszName;
        bool bParentDeathSignal;
        std::vector<std::string> next;  // the next run's arguments
    };
    const CASE cases[] = {
        {"servers end with the script", true, {}},
        {"the next run ends the servers", false, {}},
        {"the next run starts afresh", false, {"--fresh"}},
    };
    const std::vector<std::string> mount = {"VEXA_DEMO_MOUNT=1"};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_strPathFront = c.bParentDeathSignal ? "" : stubs + ":";
        auto killed = Start({}, ":0", "wait", mount);
        ASSERT_TRUE(WaitForProgram(*killed)) << killed->Out() << killed->Err();
        EXPECT_EQ(MountsAt(card), 1);
        int nUpdate = 0, nHttp = 0;
        ASSERT_TRUE(Ports(killed->Out(), nUpdate, nHttp)) << killed->Out();
        killed->KillScript();
        EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
        const pid_t program = std::stoi(ReadBytes(Mark() + ".pid"));
        ASSERT_EQ(kill(program, SIGTERM), 0);
        ASSERT_TRUE(WaitFor([&] { return LockIsFree(Lock()); }));

        auto next = Start(c.next, ":0", "wait", mount);
        ASSERT_TRUE(WaitForProgram(*next)) << next->Out() << next->Err();
        EXPECT_EQ(MountsAt(card), 1);
        int nUpdate2 = 0, nHttp2 = 0;
        ASSERT_TRUE(Ports(next->Out(), nUpdate2, nHttp2)) << next->Out();
        if (c.next.empty()) {
            EXPECT_EQ(nUpdate2, nUpdate) << "the killed run's server still held its port";
            EXPECT_EQ(nHttp2, nHttp) << "the killed run's server still held its port";
        } else {
            // A fresh demo forgets the ports; the killed run's servers are gone all the same.
            EXPECT_TRUE(nUpdate2 == nUpdate || !PortAnswers(nUpdate));
            EXPECT_TRUE(nHttp2 == nHttp || !PortAnswers(nHttp));
        }
        next->Interrupt();
        EXPECT_EQ(next->Wait(), 128 + SIGINT);
        EXPECT_EQ(MountsAt(card), 0);
        EXPECT_FALSE(fs::exists(card));
        EXPECT_FALSE(PortAnswers(nUpdate));
        EXPECT_FALSE(PortAnswers(nHttp));
    }
    m_strPathFront.clear();
}

// A record that names a process which is not that demo's server (a pid used again, or edited)
// ends nothing.
TEST_F(RunScriptTest, TheNextRunEndsOnlyTheKilledRunsOwnServers)
{
    const std::string server = s_build->Path("bin/fake_http_server");
    struct CASE {
        const char* pszName;
        const char* pszProgram;
        bool bRightStart;
    };
    const CASE cases[] = {
        {"another program", "/bin/sleep", true},
        {"a server started later under that id", server.c_str(), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string program = c.pszProgram;
        std::vector<std::string> args = {program};
        if (program == server)
            args.insert(args.end(), {"--port", "0"});
        else
            args.push_back("600");
        std::vector<char*> argv = Pointers(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t stranger = -1;
        ASSERT_EQ(posix_spawn(&stranger, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(WaitFor(
            [&] { return fs::read_symlink("/proc/" + std::to_string(stranger) + "/exe") == fs::canonical(program); }));
        const std::string start = ProcessStart(stranger);
        WriteBytes(Lock(),
                   "1\nserver " + std::to_string(stranger) + " " + (c.bRightStart ? start : start + "1") + " " +
                       fs::canonical(program).string() + "\n");

        auto next = Start({}, ":0", "0");
        EXPECT_EQ(next->Wait(), 0) << next->Err();
        EXPECT_FALSE(ProcessGone(stranger)) << "a process that was no server of the demo was ended";
        kill(stranger, SIGKILL);
        waitpid(stranger, nullptr, 0);
    }
}

// The lock is never opened through a link, and a pipe at its name is no lock to wait on.
TEST_F(RunScriptTest, ALockThatIsNoPlainFileIsRefused)
{
    struct CASE {
        const char* pszName;
        std::function<void(const std::string& lock, const std::string& target)> make;
    };
    const CASE cases[] = {
        {"link to a file",
         [](const std::string& lock, const std::string& target) {
             WriteBytes(target, "kept");
             fs::create_symlink(target, lock);
         }},
        {"link to nothing",
         [](const std::string& lock, const std::string& target) { fs::create_symlink(target, lock); }},
        {"pipe", [](const std::string& lock, const std::string&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string target = m_folder.Path("elsewhere");
        fs::remove(Lock());
        fs::remove(target);
        c.make(Lock(), target);
        const std::string before = fs::exists(target) ? ReadBytes(target) : "(none)";

        auto run = Start({}, ":0", "0");
        EXPECT_EQ(run->Wait(), 1) << run->Err();
        EXPECT_NE(run->Err().find("is not a plain file"), std::string::npos) << run->Err();
        EXPECT_FALSE(fs::exists(Mark())) << "the program ran";
        EXPECT_EQ(fs::exists(target) ? ReadBytes(target) : "(none)", before);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(Lock())));
    }
}

}  // namespace
