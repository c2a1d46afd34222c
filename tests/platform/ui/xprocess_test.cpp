// Tests across two real processes: the single-instance lock and windows found by caption in
// another process. The second process is this test program started again (XProcessChild.Run).
#include "platform/ui/xprocess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "appmessages.h"
#include "platform/core/lasterror.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"
#include "support/env_override.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

constexpr UINT WM_CHILD_NOTE = WM_APP + 7;
constexpr UINT WM_CHILD_QUIT = WM_APP + 8;
const char16_t* const kCaption = u"Dovura2010";

bool WaitForFile(const std::string& path, int ms = 10000)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void Touch(const std::string& path, const std::string& text = "")
{
    std::ofstream(path + ".tmp") << text;
    std::filesystem::rename(path + ".tmp", path);
}

// The second process: holds the lock and shows a window captioned like the login dialog.
class CChildWindow : public CWnd {
public:
    std::string dir;
    LRESULT OnNote(WPARAM wp, LPARAM lp)
    {
        Touch(dir + "/note", std::to_string(wp) + " " + std::to_string(lp));
        return 0;
    }
    LRESULT OnQuit(WPARAM, LPARAM)
    {
        PostQuitMessage(0);
        return 0;
    }
    void OnSize(UINT nType, int, int)
    {
        if (nType == SIZE_RESTORED && std::filesystem::exists(dir + "/ready"))
            Touch(dir + "/restored");
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CChildWindow, CWnd)
    ON_MESSAGE(WM_CHILD_NOTE, OnNote)
    ON_MESSAGE(WM_CHILD_QUIT, OnQuit)
    ON_WM_SIZE()
END_MESSAGE_MAP()

// Each refused request is one line in "refused".
std::string g_childDir;
void NoteRefusal(const CString& strText)
{
    std::ofstream(g_childDir + "/refused", std::ios::app) << strText.ToUtf8() << "\n";
}

TEST(XProcessChild, Run)
{
    const char* dir = std::getenv("VEXA_XPROCESS_CHILD");
    if (!dir)
        GTEST_SKIP() << "started by XProcessTest only";
    g_childDir = dir;
    SetCrossProcessReportProc(NoteRefusal);
    AllowCrossProcessMessage(WM_CHILD_NOTE);
    AllowCrossProcessMessage(WM_CHILD_QUIT);
    SetRuntimeFolder(CString::FromUtf8(dir));
    HANDLE lock = CreateMutex(nullptr, TRUE, u"Fetchbay");
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    AfxWinInit();
    CChildWindow w;
    w.dir = dir;
    ASSERT_TRUE(w.CreateEx(0, nullptr, kCaption, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    w.ShowWindow(SW_MINIMIZE);
    Touch(std::string(dir) + "/ready");
    CWinApp app;
    app.Run();
    AfxWinTerm();
}

class XProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.IsCreated());
        m_dir = m_tmp.Root();
        SetRuntimeFolder(CString::FromUtf8(m_dir));
    }
    void TearDown() override
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        SetRuntimeFolder(CString());
    }
    void StartChild()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("VEXA_XPROCESS_CHILD=" + m_dir);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=XProcessChild.Run";
        char* argv[] = {exe.data(), filter.data(), nullptr};
        // The child ends on the signals that end a program, whatever this process ignores.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int nSignal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&defaults, nSignal);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        const int nSpawned = posix_spawn(&m_child, exe.c_str(), nullptr, &attr, argv, envp.data());
        posix_spawnattr_destroy(&attr);
        ASSERT_EQ(nSpawned, 0);
        ASSERT_TRUE(WaitForFile(m_dir + "/ready")) << "the second process did not start";
    }
    vexa_test::CTempFolder m_tmp{"vexa_xproc"};
    std::string m_dir;
    pid_t m_child = -1;
};

TEST_F(XProcessTest, TheSecondStartFindsTheLockUntilTheFirstIsKilled)
{
    StartChild();
    HANDLE second = CreateMutex(nullptr, TRUE, u"Fetchbay");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Another name is free.
    ASSERT_NE(CreateMutex(nullptr, TRUE, u"Other"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(::kill(m_child, SIGKILL), 0);
    ::waitpid(m_child, nullptr, 0);
    m_child = -1;
    HANDLE third = CreateMutex(nullptr, TRUE, u"Fetchbay");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // the system dropped the killed lock
    EXPECT_TRUE(ReleaseMutex(third));
    EXPECT_FALSE(ReleaseMutex(second));  // never owned
}

TEST_F(XProcessTest, AWindowFoundByCaptionInAnotherProcessGetsPostedMessages)
{
    StartChild();
    HWND remote = FindWindow(nullptr, kCaption);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(IsWindow(remote));
    EXPECT_EQ(FindWindow(nullptr, u"no such caption"), nullptr);
    // The start-up's way of raising the running copy: restore it and bring it forward.
    EXPECT_TRUE(IsIconic(GetLastActivePopup(remote)));
    EXPECT_TRUE(ShowWindow(remote, SW_RESTORE));
    EXPECT_TRUE(SetForegroundWindow(remote));
    EXPECT_TRUE(WaitForFile(m_dir + "/restored"));
    EXPECT_TRUE(PostMessage(remote, WM_CHILD_NOTE, 5, 6));
    ASSERT_TRUE(WaitForFile(m_dir + "/note"));
    std::string note;
    std::getline(std::ifstream(m_dir + "/note"), note);
    EXPECT_EQ(note, "5 6");
    EXPECT_TRUE(PostMessage(remote, WM_CHILD_QUIT, 0, 0));
    int status = 0;
    ASSERT_EQ(::waitpid(m_child, &status, 0), m_child);
    m_child = -1;
    EXPECT_TRUE(WIFEXITED(status));
    // The window is gone with its process: posting fails at once.
    EXPECT_FALSE(PostMessage(remote, WM_CHILD_NOTE, 1, 2));
    EXPECT_EQ(FindWindow(nullptr, kCaption), nullptr);
}

TEST_F(XProcessTest, OnlyTheMessagesTheProgramExchangesArriveFromAnotherProcess)
{
    StartChild();
    HWND remote = FindWindow(nullptr, kCaption);
    ASSERT_NE(remote, nullptr);
    struct Case {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        BOOL delivered;
    } cases[] = {
        {"a text to set, given as a raw address", WM_SETTEXT, 0, 0x1234, FALSE},
        {"a buffer to fill with the caption", WM_GETTEXT, 64, 0x1234, FALSE},
        {"a server reply block to free", WM_SOCKET_DATA, 8, 0x1234, FALSE},
        {"a status text to free", WM_SOCKET_STATUS, 0, 0x1234, FALSE},
        {"a close request", WM_CLOSE, 0, 0, FALSE},
        {"the layer's own command message", 0x03E0, 2, 9, FALSE},
        {"a message of the program's that is not exchanged", WM_APP + 9, 1, 2, FALSE},
        {"a message the program exchanges", WM_CHILD_NOTE, 3, 4, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostMessage(remote, c.msg, c.wParam, c.lParam), c.delivered);
    }
    // A show command with a value no caller gives is refused too.
    EXPECT_FALSE(ShowWindow(remote, 1234));
    ASSERT_TRUE(WaitForFile(m_dir + "/note"));
    std::string note;
    std::getline(std::ifstream(m_dir + "/note"), note);
    EXPECT_EQ(note, "3 4");
    EXPECT_TRUE(IsWindow(remote));
    EXPECT_EQ(::waitpid(m_child, nullptr, WNOHANG), 0) << "the window's process ended";
    // Each refusal was reported by the receiving process.
    std::ifstream refused(m_dir + "/refused");
    std::vector<std::string> lines;
    for (std::string line; std::getline(refused, line);)
        lines.push_back(line);
    const size_t refusedPosts = static_cast<size_t>(
        std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return !c.delivered; }));
    EXPECT_EQ(lines.size(), refusedPosts + 1);
    if (!lines.empty()) {
        EXPECT_NE(lines[0].find("0xC"), std::string::npos) << lines[0];
    }
}

// Connections that send nothing (a stuck or hostile peer of the same user) must not hold back a
// real request, and are dropped.
TEST_F(XProcessTest, IdleConnectionsHoldNoRequestBackAndAreDropped)
{
    StartChild();
    HWND remote = FindWindow(nullptr, kCaption);
    ASSERT_NE(remote, nullptr);
    std::string socketPath;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir)) {
        if (entry.is_socket())
            socketPath = entry.path().string();
    }
    ASSERT_FALSE(socketPath.empty());
    constexpr int kIdle = 8;
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
        std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(fd);
    }
    // The sender waits 2 s for its answer: eight idle connections served one after another
    // (a second each) made the post fail and the message never arrive.
    EXPECT_TRUE(PostMessage(remote, WM_CHILD_NOTE, 7, 8));
    ASSERT_TRUE(WaitForFile(m_dir + "/note"));
    std::string note;
    std::getline(std::ifstream(m_dir + "/note"), note);
    EXPECT_EQ(note, "7 8");
    // Each idle connection is closed by the listener: its end reads as end of stream.
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1);
        char c = 0;
        EXPECT_LE(::recv(fd, &c, 1, 0), 0);
        ::close(fd);
    }
}

TEST_F(XProcessTest, AKilledProcessLeavesNoWindowBehind)
{
    StartChild();
    HWND remote = FindWindow(nullptr, kCaption);
    ASSERT_NE(remote, nullptr);
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
    m_child = -1;
    EXPECT_FALSE(PostMessage(remote, WM_CHILD_NOTE, 1, 2));
    EXPECT_EQ(FindWindow(nullptr, kCaption), nullptr);
}

// A signal that ends the process (Ctrl+C, a stop by the session) takes its window sockets with
// it; the process still ends by that signal.
TEST_F(XProcessTest, ASignalThatEndsTheProcessRemovesItsWindowSockets)
{
    const auto sockets = [this] {
        int nSockets = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            nSockets += entry.path().extension() == ".sock" ? 1 : 0;
        return nSockets;
    };
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(nSignal));
        std::filesystem::remove(m_dir + "/ready");
        StartChild();
        ASSERT_EQ(sockets(), 1);
        ASSERT_EQ(::kill(m_child, nSignal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(m_child, &status, 0), m_child);
        m_child = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == nSignal) << "status " << status;
        EXPECT_EQ(sockets(), 0);
        EXPECT_EQ(FindWindow(nullptr, kCaption), nullptr);
    }
}

TEST_F(XProcessTest, TheRuntimeFolderBelongsToTheUserAlone)
{
    // The folders the layer falls back to, private to this test.
    const std::string desktop = m_dir + "/desktop";
    std::filesystem::create_directory(desktop);
    std::filesystem::permissions(desktop, std::filesystem::perms::owner_all);
    vexa_test::CEnvOverride xdg("XDG_RUNTIME_DIR", desktop);
    const std::string open = m_dir + "/open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    SetRuntimeFolder(CString::FromUtf8(open));
    // Others may write there: the lock goes to the next safe folder instead, never nowhere.
    HANDLE lock = CreateMutex(nullptr, TRUE, u"Fetchbay");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(GetRuntimeFolder(), CString::FromUtf8(desktop + "/vexa"));
    EXPECT_TRUE(std::filesystem::exists(desktop + "/vexa/mutex-Fetchbay.lock"));
    EXPECT_FALSE(std::filesystem::exists(open + "/mutex-Fetchbay.lock"));
    // A second copy given the same unsafe folder finds the same lock.
    ASSERT_NE(CreateMutex(nullptr, TRUE, u"Fetchbay"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(ReleaseMutex(lock));

    SetRuntimeFolder(CString::FromUtf8(m_dir + "/fresh"));
    EXPECT_NE(CreateMutex(nullptr, TRUE, u"Fetchbay"), nullptr);
    EXPECT_EQ(std::filesystem::status(m_dir + "/fresh").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

}  // namespace
