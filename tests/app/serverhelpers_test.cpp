// The server client's smaller pieces: name look-ups and the address the socket takes, the
// settings a connect uses when "SvrInfo.txt" is missing, the account folder's files, the record
// splitter, the serial request and the user-information list.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/server_test_clock.h"
#include "app/logindlg.h"
#include "app/socketclass.h"
#include "app/svrinfo.h"
#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "appmessages.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "platform/net/socket.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "services/public.h"
#include "support/fake_update_server.h"
#include "support/own_drives.h"
#include "support/window_layer_test.h"

using namespace vexa::test;
using vexa_server_test::CSteppedClock;

namespace {

using vexa_app_test::Exists;
using vexa_app_test::ReadBytes;
using vexa_app_test::WriteBytes;

// The name look-ups of these tests: "several.test" has two loopback addresses, the one nobody
// listens on first; every other name does not resolve.
BOOL TestResolver(const char* name, std::vector<NET_ADDR>& addresses)
{
    if (std::string(name) != "several.test")
        return FALSE;
    addresses = {InetAddr("127.0.0.3"), InetAddr("127.0.0.1")};
    return TRUE;
}

// A socket's owner: keeps the connection reports, frees whatever the socket hands over.
class COwnerWnd : public CWnd {
public:
    COwnerWnd() { CreateEx(0, nullptr, u"socket owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    std::vector<int> states;
    afx_msg LRESULT OnSocketState(WPARAM wParam, LPARAM)
    {
        states.push_back(static_cast<int>(static_cast<LPARAM>(wParam)));
        return 0;
    }
    afx_msg LRESULT OnSocketStatus(WPARAM, LPARAM lParam)
    {
        delete[] reinterpret_cast<char*>(lParam);
        return 0;
    }
    afx_msg LRESULT OnSocketData(WPARAM, LPARAM lParam)
    {
        delete[] reinterpret_cast<BYTE*>(lParam);
        return 1;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COwnerWnd, CWnd)
    ON_MESSAGE(WM_SOCKET_STATE, OnSocketState)
    ON_MESSAGE(WM_SOCKET_STATUS, OnSocketStatus)
    ON_MESSAGE(WM_SOCKET_DATA, OnSocketData)
END_MESSAGE_MAP()

// A window whose timer runs tick.
class CTimerWnd : public CWnd {
public:
    std::function<void()> tick;
    afx_msg void OnTimer(UINT_PTR)
    {
        if (tick)
            tick();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTimerWnd, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// The main dialog's window without the connection its start makes.
class CQuietMainDlg : public CNetWorkVexa_UpdateDlg {
public:
    BOOL OnInitDialog() override { return CBaseDlg::OnInitDialog(); }
};

// The same, with its hold of server replies open to the test.
class CHoldingMainDlg : public CQuietMainDlg {
public:
    using CNetWorkVexa_UpdateDlg::HoldReplies;
    using CNetWorkVexa_UpdateDlg::ReleaseReplies;
};

// A program folder of its own, the test's name look-ups, message boxes recorded.
class ServerHelpersTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        SetHostResolver(TestResolver);
        m_savedAppDir = GetAppDir();
        m_savedAppPath = theApp.m_strAppPath;
        m_savedUrl = theApp.m_strDownloadUrl;
        std::filesystem::create_directories(m_folder.Path("app"));
        GetAppDir() = m_folder.WPath("app/");
        theApp.m_strAppPath = m_folder.WPath("app/");
        theApp.m_strAccount = u"tester";
        theApp.m_vecSN.clear();
    }
    void TearDown() override
    {
        // The end of what StartSockets started, as the program ends it: the next test (or the
        // next run of this one) starts before the start-up again.
        theApp.ExitInstance();
        theApp.m_vecSN.clear();
        theApp.m_strDownloadUrl = m_savedUrl;
        theApp.m_strAppPath = m_savedAppPath;
        GetAppDir() = m_savedAppDir;
        SetHostResolver(nullptr);
        vexa_test::CWindowLayerTest::TearDown();
    }
    // A socket's Stop waits for its worker, whose timed waits need fake time to move; what the
    // worker posted last is then handled by its owner.
    void StopSocket(CSocketClass& socket)
    {
        {
            auto ticker = m_time.Tick();
            socket.Stop();
        }
        PumpMessages();
    }
    // The program's start-up as far as its login dialog, which is cancelled: the sockets are
    // started from then on.
    void StartSockets()
    {
        CTimerWnd canceller;
        ASSERT_TRUE(canceller.CreateEx(0, nullptr, u"canceller", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        canceller.tick = [&] {
            const HWND hLogin = GetActiveWindow();
            if (hLogin && hLogin != canceller.m_hWnd)
                ::PostMessage(hLogin, WM_COMMAND, IDCANCEL, 0);
        };
        canceller.SetTimer(1, 10, nullptr);
        // The timer runs on the test's fake time.
        auto ticker = m_time.Tick();
        EXPECT_FALSE(theApp.InitInstance());
        canceller.KillTimer(1);
        canceller.DestroyWindow();
        if (theApp.m_hMutex != nullptr) {
            ReleaseMutex(theApp.m_hMutex);
            CloseHandle(theApp.m_hMutex);
            theApp.m_hMutex = nullptr;
        }
    }
    std::string AppPath(const std::string& rel) const { return m_folder.Path("app/" + rel); }

    // The main dialogs made here follow the test's drives only.
    vexa_test::COwnDrives m_drives;
    vexa_app_test::CTempFolder m_folder;
    CSteppedClock m_time;
    CMessageBoxRecorder m_boxes;
    CString m_savedAppDir;
    CString m_savedAppPath;
    CString m_savedUrl;
};

}  // namespace

TEST_F(ServerHelpersTest, ResolveHostAddressesGivesEveryAddressInOrder)
{
    auto text = [](const std::vector<CString>& found) {
        std::vector<std::string> out;
        for (const CString& s : found)
            out.push_back(s.ToUtf8());
        return out;
    };
    // Before the start-up has started the sockets.
    std::vector<CString> found;
    EXPECT_FALSE(theApp.ResolveHostAddresses(u"several.test", found));
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText.ToUtf8(), "Please call wsastartup first.");

    StartSockets();
    struct CASE {
        const char* pszName;
        const char16_t* pszHost;
        BOOL bResult;
        std::vector<std::string> addresses;
    };
    const CASE cases[] = {
        {"two addresses, in the resolver's order", u"several.test", TRUE, {"127.0.0.3", "127.0.0.1"}},
        {"a name that does not resolve", u"nowhere.test", FALSE, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        found.clear();
        EXPECT_EQ(theApp.ResolveHostAddresses(c.pszHost, found), c.bResult);
        EXPECT_EQ(text(found), c.addresses);
    }
    EXPECT_EQ(m_boxes.Count(), 1u) << "no further box";
    EXPECT_EQ(theApp.ResolveHostAddress(u"several.test").ToUtf8(), "127.0.0.3") << "the first one";
}

// Of a host's addresses the socket takes the last one: here the only one with a server.
TEST_F(ServerHelpersTest, SocketConnectsToTheLastAddressOfTheHost)
{
    CFakeUpdateServer server;
    ASSERT_GT(server.Start(), 0);
    COwnerWnd owner;
    CSocketClass socket;
    socket.Connect("several.test", server.GetPort(), owner.GetSafeHwnd());
    EXPECT_TRUE(m_time.WaitUntil([&] { return !owner.states.empty(); }, 30000));
    EXPECT_EQ(owner.states, std::vector<int>{0});
    EXPECT_EQ(socket.m_strIP, "127.0.0.1");
    EXPECT_EQ(socket.m_bConnected, 1);
    StopSocket(socket);
}

// Without "SvrInfo.txt" both dialogs connect to the built-in server; the login dialog writes
// the file with those defaults and the download prefix it has; a file without a prefix makes the
// main dialog save the defaults and go back to the default prefix.
TEST_F(ServerHelpersTest, MissingSettingsGiveTheDefaults)
{
    enum OWNER { LOGIN, MAIN };
    enum FILE_STATE { NO_FILE, NO_PREFIX };
    struct CASE {
        const char* pszName;
        OWNER owner;
        FILE_STATE before;
        bool bFileAfter;
        const char16_t* pszSavedPrefix;  // the file's prefix afterwards
        const char16_t* pszUrlAfter;     // the application's prefix afterwards
    };
    const char16_t kOwnPrefix[] = u"http://127.0.0.1:1/upfile/";
    const CASE cases[] = {
        {"login dialog, no file", LOGIN, NO_FILE, true, kOwnPrefix, kOwnPrefix},
        {"main dialog, no file", MAIN, NO_FILE, false, u"", kOwnPrefix},
        {"main dialog, file without a prefix", MAIN, NO_PREFIX, true, SVRINFO_DEFAULT_URL, SVRINFO_DEFAULT_URL},
    };
    const std::string file = AppPath("SvrInfo.txt");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove(file);
        if (c.before == NO_PREFIX)
            CSvrInfo(CString::FromUtf8(file)).Save(u"elsewhere.test", u"127.0.0.9", 1234, u"");
        theApp.m_strDownloadUrl = kOwnPrefix;

        std::string strHost;
        int nPort = 0;
        if (c.owner == LOGIN) {
            CLoginDlg dlg;
            ASSERT_TRUE(dlg.Create(CLoginDlg::IDD));
            dlg.ConnectToServer();
            strHost = dlg.m_socket.m_strHost;
            nPort = dlg.m_socket.m_nPort;
            StopSocket(dlg.m_socket);
            dlg.DestroyWindow();
        } else {
            CQuietMainDlg dlg;
            ASSERT_TRUE(dlg.Create(CNetWorkVexa_UpdateDlg::IDD));
            dlg.ConnectToServer();
            strHost = dlg.m_socket.m_strHost;
            nPort = dlg.m_socket.m_nPort;
            StopSocket(dlg.m_socket);
            dlg.DestroyWindow();
        }
        EXPECT_EQ(strHost, CString(SVRINFO_DEFAULT_HOST).ToUtf8());
        EXPECT_EQ(nPort, SVRINFO_DEFAULT_PORT);
        EXPECT_EQ(theApp.m_strDownloadUrl.ToUtf8(), CString(c.pszUrlAfter).ToUtf8());
        ASSERT_EQ(Exists(file), c.bFileAfter);
        if (c.bFileAfter) {
            CSvrInfo saved{CString::FromUtf8(file)};
            EXPECT_EQ(saved.GetSvrName().ToUtf8(), CString(SVRINFO_DEFAULT_HOST).ToUtf8());
            EXPECT_EQ(saved.GetSvrPort(), SVRINFO_DEFAULT_PORT);
            EXPECT_EQ(saved.GetWebSvrUrlPrev().ToUtf8(), CString(c.pszSavedPrefix).ToUtf8());
            if (c.before == NO_FILE) {
                EXPECT_EQ(saved.GetSvrIP().ToUtf8(), "");
            }
        }
    }
}

TEST_F(ServerHelpersTest, AppendAccountFileAddsToAFileOfTheAccountFolder)
{
    CNetWorkVexa_UpdateDlg dlg;
    EXPECT_TRUE(dlg.AppendAccountFile(u"notes.txt", "one\n"));
    EXPECT_EQ(ReadBytes(AppPath("tester/notes.txt")), "one\n") << "folder and file made";
    EXPECT_TRUE(dlg.AppendAccountFile(u"notes.txt", "two\n"));
    EXPECT_EQ(ReadBytes(AppPath("tester/notes.txt")), "one\ntwo\n") << "appended, nothing lost";

    struct CASE {
        const char* pszName;
        const char16_t* pszAccount;
        const char16_t* pszFile;
    };
    const CASE refused[] = {
        {"account above the program folder", u"..", u"notes.txt"},
        {"account with a separator", u"a/b", u"notes.txt"},
        {"file name with a separator", u"tester", u"../escape.txt"},
        {"empty file name", u"tester", u""},
    };
    for (const CASE& c : refused) {
        SCOPED_TRACE(c.pszName);
        theApp.m_strAccount = c.pszAccount;
        EXPECT_FALSE(dlg.AppendAccountFile(c.pszFile, "x"));
    }
    EXPECT_FALSE(Exists(AppPath("escape.txt")));
    EXPECT_FALSE(Exists(m_folder.Path("notes.txt")));
    EXPECT_FALSE(Exists(AppPath("a")));
    EXPECT_EQ(ReadBytes(AppPath("tester/notes.txt")), "one\ntwo\n");
}

TEST(SplitRecordFieldsTest, RecordsAndFields)
{
    typedef std::vector<std::vector<std::string>> RECORDS;
    struct CASE {
        const char* pszName;
        std::string text;
        RECORDS records;
    };
    const CASE cases[] = {
        {"empty", "", {}},
        {"no record end", "a<Su>b<Su>", {}},
        {"two records", "a<Su>b<Su><IT\nc<Su><IT\n", {{"a", "b"}, {"c"}}},
        {"text after the last field end is no field", "a<Su>tail<IT\n", {{"a"}}},
        {"text after the last record end is no record", "a<Su><IT\nb<Su>", {{"a"}}},
        {"empty record and empty field", "<IT\n<Su><IT\n", {{}, {""}}},
        {"a lone newline ends nothing", "a<Su><IT b<Su><IT\n", {{"a", "<IT b"}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(CNetWorkVexa_UpdateDlg::SplitRecordFields(c.text), c.records);
    }
}

TEST_F(ServerHelpersTest, SendSerialRequestSendsTheCurrentSerialInOneFrame)
{
    CFakeUpdateServer server;
    ASSERT_GT(server.Start(), 0);
    COwnerWnd owner;
    CNetWorkVexa_UpdateDlg dlg;
    dlg.m_socket.Connect("127.0.0.1", server.GetPort(), owner.GetSafeHwnd());
    ASSERT_TRUE(m_time.WaitUntil([&] { return !owner.states.empty(); }, 30000));
    theApp.m_strCurrentSN = u"986890000001";
    dlg.SendSerialRequest();
    ASSERT_TRUE(server.WaitForFrames(1, std::chrono::seconds(30)));
    EXPECT_EQ(server.Received()[0].payload, std::string("<SN><SS>986890000001<SE>\0", 25));
    StopSocket(dlg.m_socket);
}

TEST_F(ServerHelpersTest, ParseUserInfoXmlTakesTheSerialsOfTheAccount)
{
    struct CASE {
        const char* pszName;
        const char* pszXml;
        std::vector<std::string> serials;
    };
    const CASE cases[] = {
        {"own serials in order, others skipped",
         "<Root><UserInfo>"
         "<SerialInfo><UserName>tester</UserName><Serial>986890000001</Serial></SerialInfo>"
         "<SerialInfo><UserName>other</UserName><Serial>986890000009</Serial></SerialInfo>"
         "<SerialInfo><UserName>tester</UserName><Serial>986890000002</Serial></SerialInfo>"
         "</UserInfo></Root>",
         {"986890000001", "986890000002"}},
        {"the account's case counts",
         "<Root><UserInfo><SerialInfo><UserName>Tester</UserName><Serial>1</Serial></SerialInfo></UserInfo></Root>",
         {}},
        {"entries without a name or a serial",
         "<Root><UserInfo><SerialInfo><Serial>1</Serial></SerialInfo>"
         "<SerialInfo><UserName>tester</UserName></SerialInfo>"
         "<SerialInfo><UserName>tester</UserName><Serial/></SerialInfo>"
         "<SerialInfo><UserName>tester</UserName><Serial>3</Serial></SerialInfo></UserInfo></Root>",
         {"3"}},
        {"no UserInfo", "<Root><SerialInfo><UserName>tester</UserName><Serial>1</Serial></SerialInfo></Root>", {}},
        {"not XML", "<<<", {}},
        {"empty", "", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        theApp.m_vecSN = {u"kept"};
        CNetWorkVexa_UpdateDlg dlg;
        dlg.ParseUserInfoXml(c.pszXml);
        std::vector<std::string> serials;
        for (const CString& s : theApp.m_vecSN)
            serials.push_back(s.ToUtf8());
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.serials.begin(), c.serials.end());
        EXPECT_EQ(serials, expected) << "appended to what was there";
    }
}

// The login's time marks move on by the time replies were held, so a held answer is no late one:
// a mark made before the hold moves by the whole hold, a mark made during it to the hold's end
// (never past the present).
TEST_F(ServerHelpersTest, TimeMarksMoveOnByTheTimeRepliesWereHeld)
{
    struct CASE {
        const char* name;
        DWORD dwBeforeHold;  // ms from the mark to the hold (the mark made first)
        DWORD dwInHold;      // ms from the hold to the mark (the hold made first)
        DWORD dwMoved;       // the mark after the release, from where it was made
    };
    constexpr DWORD kHeld = 10000;
    const CASE cases[] = {
        {"made before the hold", 3000, 0, kHeld},
        {"made as the hold began", 0, 0, kHeld},
        {"made while held", 0, 4000, kHeld - 4000},
        {"made just before the release", 0, kHeld - 1, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CHoldingMainDlg dlg;
        auto setMarks = [&] {
            dlg.m_dwLastLoginTick = m_time.Ticks();
            dlg.m_dwConnectTick = m_time.Ticks();
        };
        const bool bMarkFirst = c.dwInHold == 0;
        if (bMarkFirst)
            setMarks();
        const DWORD dwMark = m_time.Ticks();
        m_time.Clock().Advance(c.dwBeforeHold);
        dlg.HoldReplies();
        m_time.Clock().Advance(c.dwInHold);
        if (!bMarkFirst)
            setMarks();
        const DWORD dwMadeAt = bMarkFirst ? dwMark : m_time.Ticks();
        m_time.Clock().Advance(kHeld - c.dwInHold);
        dlg.ReleaseReplies();
        EXPECT_EQ(dlg.m_dwLastLoginTick - dwMadeAt, c.dwMoved);
        EXPECT_EQ(dlg.m_dwConnectTick - dwMadeAt, c.dwMoved);
        EXPECT_LE(dlg.m_dwLastLoginTick - dwMadeAt, m_time.Ticks() - dwMadeAt) << "a mark in the future";
    }
}
