// Tests of the main dialog's update-server client: the reply dispatcher on its own, and the
// whole session against the fake update server over loopback, with fake time.
#include "pages/networkvexa_updatedlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/svrinfo.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "app/server_test_clock.h"
#include "app/server_test_port.h"
#include "services/codepage.h"
#include "services/public.h"
#include "soft_items.h"
#include "socket_frame.h"
#include "chooser_answer.h"
#include "support/fake_update_server.h"
#include "support/own_drives.h"
#include "support/temp_folder.h"

using namespace vexa::test;
using vexa_server_test::CRefusingPort;
using vexa_server_test::CSteppedClock;
using vexa_test::COwnDrives;
using vexa_test::PostSocketFrame;

namespace {

const char kSerial[] = "986890000001";
const char16_t kPrefix[] = u"http://127.0.0.1:1/upfile/";

// The update-list page as the session sees it: a window that counts WM_REFRESH_SOFTLIST.
class CPageWnd : public CWnd {
public:
    CPageWnd() { CreateEx(0, nullptr, u"page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    int nRefresh = 0;
    afx_msg LRESULT OnRefresh(WPARAM, LPARAM)
    {
        ++nRefresh;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPageWnd, CWnd)
    ON_MESSAGE(WM_REFRESH_SOFTLIST, OnRefresh)
END_MESSAGE_MAP()

// The dialog with its window-side hooks recorded.
class CTestDlg : public CNetWorkVexa_UpdateDlg {
public:
    bool bConnectOnInit = true;
    int nChooser = 0;
    // Choosers the user saw (this dialog is not the program's main window).
    int nChooserShown = 0;
    int nRefreshSoftManage = 0;
    int nPrompt = 0;
    int nStopReaders = 0;
    int nReload = 0;
    CPageWnd page;

    BOOL OnInitDialog() override
    {
        if (bConnectOnInit)
            return CNetWorkVexa_UpdateDlg::OnInitDialog();
        return CBaseDlg::OnInitDialog();
    }
    // The update-list page's panel note while the chooser is up.
    std::vector<CString> notesBehindChooser;
    // The login state at every redraw of the status panel.
    std::vector<int> panelStates;

    // What the login state's actions did, in order: "list" (the installed page rescanned, as the
    // list's action begins), "prompt", "chooser"; a test's box responder adds its boxes.
    std::vector<std::string> events;
    // Runs inside the update prompt.
    std::function<void()> onPrompt;

    void ChooseSerialAndLanguage() override
    {
        ++nChooser;
        events.push_back("chooser");
        if (m_pageDownload)
            notesBehindChooser.push_back(m_pageDownload->m_strPanelNote);
        // The user takes what the chooser shows.
        CChooserAnswer answer;
        CNetWorkVexa_UpdateDlg::ChooseSerialAndLanguage();
        nChooserShown += answer.Shown();
    }
    void RefreshStatusPanel() override
    {
        panelStates.push_back(theApp.m_nLoginState);
        CNetWorkVexa_UpdateDlg::RefreshStatusPanel();
    }
    void RefreshSoftManagePage() override
    {
        ++nRefreshSoftManage;
        events.push_back("list");
    }
    HWND GetDownloadPageWnd() const override { return page.GetSafeHwnd(); }
    void PromptSoftwareUpdate() override
    {
        ++nPrompt;
        events.push_back("prompt");
        if (onPrompt)
            onPrompt();
    }
    void StopSoftItemReaders() override { ++nStopReaders; }
    void ReloadLanguageTexts() override { ++nReload; }

    void Dispatch(const std::string& payload)
    {
        // As the socket hands it over: the payload and one zero byte.
        std::vector<char> block(payload.begin(), payload.end());
        block.push_back('\0');
        DispatchServerReply(block.data(), static_cast<int>(block.size()));
    }
};

// The offers and the version list's own program packages.
void ClearAppItems()
{
    vexa_test::ClearSoftItems();
    std::for_each(theApp.m_vecPcItems.begin(), theApp.m_vecPcItems.end(), DeleteItem());
    theApp.m_vecPcItems.clear();
}

// A program folder of its own, the application's shared state reset, boxes recorded, no drives
// but the test's own.
class ServerClientTest : public ::testing::Test {
protected:
    // First made, last gone: no dialog of the test ever sees the machine's drives.
    COwnDrives m_drives;

    ServerClientTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa_server_XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_dir = pattern + "/";
        m_savedAppDir = GetAppDir();
        GetAppDir() = CString::FromUtf8(m_dir);
        theApp.m_strAppPath = CString::FromUtf8(m_dir);
        theApp.m_nLoginState = LS_WAITING;
        theApp.m_vecSN.clear();
        theApp.m_vecLanguages.clear();
        theApp.m_strCurrentSN.Empty();
        theApp.m_strLanguage.Empty();
        theApp.m_strAccount = u"tester";
        theApp.m_strPassword = u"s3cret";
        theApp.m_strDownloadUrl = kPrefix;
        theApp.m_strClientVersion = u"V4.00";
        ClearAppItems();
    }
    ~ServerClientTest() override
    {
        DestroyDialog();
        ClearAppItems();
        GetAppDir() = m_savedAppDir;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // The dialog's window, connecting (when bConnect) as the program does at start.
    CTestDlg& MakeDialog(bool bConnect)
    {
        DestroyDialog();
        m_dlg = std::make_unique<CTestDlg>();
        m_dlg->bConnectOnInit = bConnect;
        EXPECT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        return *m_dlg;
    }

    // The socket's Stop waits for its worker, whose timed waits need fake time to move. The
    // worker is stopped while the window lives, so what it posted last is handled (and freed)
    // before the window goes.
    void DestroyDialog()
    {
        if (!m_dlg)
            return;
        {
            auto ticker = m_time.Tick();
            m_dlg->m_socket.Stop();
        }
        PumpMessages();
        m_dlg.reset();
    }

    void WriteServerSettings(int nPort)
    {
        CSvrInfo info(theApp.m_strAppPath + SVRINFO_FILE_NAME);
        info.Save(u"update.invalid", u"127.0.0.1", nPort, kPrefix);
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const MESSAGEBOXINFO& box : m_boxes.Boxes())
            texts.push_back(box.strText.ToUtf8());
        return texts;
    }

    std::string m_dir;
    CString m_savedAppDir;
    CSteppedClock m_time;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CTestDlg> m_dlg;
};

// A version list of one serial number (986890000009) with one package.
XML_SERIAL OneSerialVersionList()
{
    XML_SERIAL sn;
    sn.serial = "986890000009";
    XML_PACKAGE p;
    p.title = "BMW";
    p.ver = "V2";
    p.filePath = "b.zip";
    sn.packages = {p};
    return sn;
}

const std::string kConnectFailed = "Unable to connect the server, please kindly check your internet connection.";
const std::string kAccountError = "Account name or password error.";

}  // namespace

// ---- Password field ------------------------------------------------------------------------

TEST(ScramblePasswordTest, FieldHasNoZeroByteAndGivesThePasswordBack)
{
    const std::string passwords[] = {"", "a", "s3cret", std::string("\x01\x7f\x80\xff", 4), std::string(40, 'z')};
    for (unsigned seed = 1; seed < 30; ++seed) {
        SRand(seed);
        for (const std::string& password : passwords) {
            const std::string field = CNetWorkVexa_UpdateDlg::ScramblePassword(password);
            ASSERT_EQ(field.size(), 2 * password.size());
            EXPECT_EQ(field.find('\0'), std::string::npos);
            EXPECT_EQ(RecoverPassword(field), password);
        }
    }
}

TEST(ScramblePasswordTest, SumOfZeroBecomesOneWithPadPlusOne)
{
    SRand(99);
    const int pad = Rand() % 254 + 1;
    SRand(99);
    const std::string password(1, static_cast<char>(256 - pad));
    const std::string field = CNetWorkVexa_UpdateDlg::ScramblePassword(password);
    ASSERT_EQ(field.size(), 2u);
    EXPECT_EQ(static_cast<BYTE>(field[0]), pad + 1);
    EXPECT_EQ(static_cast<BYTE>(field[1]), 1);
    EXPECT_EQ(RecoverPassword(field), password);
}

// ---- Reply dispatcher ----------------------------------------------------------------------

TEST_F(ServerClientTest, DispatcherSetsStatesAndIgnoresWhatItDoesNotKnow)
{
    CTestDlg& dlg = MakeDialog(false);
    struct CASE {
        const char* name;
        std::string payload;
        int stateBefore;
        int stateAfter;
    };
    const CASE cases[] = {
        {"account error", "<AW>", LS_WAITING, LS_ACCOUNT_ERROR},
        {"password error", "<PW>anything", LS_WAITING, LS_PASSWORD_ERROR},
        {"wait", "<MP>", LS_CONNECT_FAILED, LS_WAITING},
        {"shorter than four", "<AW", LS_WAITING, LS_WAITING},
        {"three characters", "<A>", LS_WAITING, LS_WAITING},
        {"without '>'", "<AW no end", LS_WAITING, LS_WAITING},
        {"unknown head", "<ZZ>tail", LS_WAITING, LS_WAITING},
        {"head not at the start", "x<AW>", LS_WAITING, LS_WAITING},
        {"case matters", "<aw>", LS_WAITING, LS_WAITING},
        {"empty", "", LS_WAITING, LS_WAITING},
        {"zero byte cuts the text", std::string("<A\0W>", 5), LS_WAITING, LS_WAITING},
        {"login refused", "<LOGIN>0|986890000001,en", LS_WAITING, LS_WAITING},
        {"login without tail", "<LOGIN>", LS_WAITING, LS_WAITING},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_nLoginState = c.stateBefore;
        dlg.Dispatch(c.payload);
        EXPECT_EQ(theApp.m_nLoginState, c.stateAfter);
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_TRUE(theApp.m_vecSN.empty());
}

TEST_F(ServerClientTest, DispatcherLoginItems)
{
    CTestDlg& dlg = MakeDialog(false);
    struct CASE {
        const char* name;
        std::string payload;
        std::vector<CString> serials;
        std::vector<CString> languages;
    };
    const CASE cases[] = {
        {"two items",
         "<LOGIN>1|986890000001,en,de|986890000002,fr",
         {u"986890000001", u"986890000002"},
         {u"en,de", u"fr"}},
        {"trailing bar adds an empty serial", "<LOGIN>1|986890000001,en|", {u"986890000001", u""}, {u"en", u""}},
        {"short item is a serial alone", "<LOGIN>1|ABC", {u"ABC"}, {u""}},
        {"thirteen characters", "<LOGIN>1|986890000001,", {u"986890000001"}, {u""}},
        {"status alone", "<LOGIN>1", {u""}, {u""}},
        {"serial that is no folder name skipped", "<LOGIN>1|../../../etc|986890000002,en", {u"986890000002"}, {u"en"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_nLoginState = LS_WAITING;
        dlg.Dispatch(c.payload);
        EXPECT_EQ(theApp.m_vecSN, c.serials);
        EXPECT_EQ(theApp.m_vecLanguages, c.languages);
        EXPECT_EQ(theApp.m_nLoginState, LS_SERIALS_RECEIVED);
    }
    // A refused login after an accepted one leaves the lists alone.
    dlg.Dispatch("<LOGIN>0");
    EXPECT_EQ(theApp.m_vecSN, std::vector<CString>{u"986890000002"});
}

TEST_F(ServerClientTest, DispatcherReplacesAccountAndPassword)
{
    CTestDlg& dlg = MakeDialog(false);
    struct CASE {
        const char* name;
        std::string payload;
        const char16_t* account;
        const char16_t* password;
    };
    const CASE cases[] = {
        {"both", "<SR><AS>alice<AE><PS>pw1<PE>", u"alice", u"pw1"},
        {"password part missing", "<SR><AS>bob<AE>", u"bob", u"s3cret"},
        {"other end mark", "<SR><AS>carol<XX><PS>pw2<", u"carol", u"pw2"},
        {"account runs to the next '<'", "<SR><AS>carol1234<PS>pw2<", u"carol1234", u"s3cret"},
        {"empty account", "<SR><AS><AE><PS>pw3<PE>", u"tester", u"s3cret"},
        {"no account mark", "<SR>alice<AE>", u"tester", u"s3cret"},
        {"empty password", "<SR><AS>dave<AE><PS><PE>", u"dave", u"s3cret"},
        {"password without end", "<SR><AS>erin<AE><PS>pw4", u"erin", u"s3cret"},
        {"account that is no folder name", "<SR><AS>../x<AE><PS>pw5<PE>", u"tester", u"s3cret"},
        {"account reply", "<AC>frank", u"frank", u"s3cret"},
        {"account reply with a separator", "<AC>a/b", u"tester", u"s3cret"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_strAccount = u"tester";
        theApp.m_strPassword = u"s3cret";
        dlg.Dispatch(c.payload);
        EXPECT_EQ(theApp.m_strAccount, c.account);
        EXPECT_EQ(theApp.m_strPassword, c.password);
    }
}

TEST_F(ServerClientTest, DispatcherStoresAccountFilesInsideTheAccountFolder)
{
    CTestDlg& dlg = MakeDialog(false);
    dlg.Dispatch(AccountFileReply("notes.txt", "hello"));
    EXPECT_EQ(vexa_test::ReadBytes(m_dir + "tester/notes.txt"), "<FB>notes.txt<FE>hello");
    // Written again: the file is replaced, not appended to.
    dlg.Dispatch(AccountFileReply("notes.txt", "again"));
    EXPECT_EQ(vexa_test::ReadBytes(m_dir + "tester/notes.txt"), "<FB>notes.txt<FE>again");
    EXPECT_EQ(m_boxes.Count(), 0u);

    struct CASE {
        const char* name;
        std::string payload;
        std::vector<std::string> boxes;
    };
    const CASE cases[] = {
        {"no end mark writes nothing", "<LF><FB>x.txt and more", {}},
        {"empty name", AccountFileReply("", "data"), {"Can't open file for write "}},
        {"no name at all", "<LF>data only", {"Can't open file for write "}},
        {"parent folder", AccountFileReply("../escape.txt", "data"), {"Can't open file for write "}},
        {"dot dot", AccountFileReply("..", "data"), {"Can't open file for write "}},
        {"backslash", AccountFileReply("..\\escape.txt", "data"), {"Can't open file for write "}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageBoxRecorder boxes;
        dlg.Dispatch(c.payload);
        std::vector<std::string> texts;
        for (const MESSAGEBOXINFO& box : boxes.Boxes())
            texts.push_back(box.strText.ToUtf8());
        EXPECT_EQ(texts, c.boxes);
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir + "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir + "tester/x.txt"));

    // An account that is no folder name gets no folder at all.
    theApp.m_strAccount = u"..";
    CMessageBoxRecorder boxes;
    dlg.Dispatch(AccountFileReply("y.txt", "data"));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText, u"Failed to create directory");
    EXPECT_FALSE(std::filesystem::exists(m_dir + "../y.txt"));
}

// Links planted beside the program never take an account file elsewhere: not an account folder
// that is a link, nor a file name that is one (it is replaced by the new file).
TEST_F(ServerClientTest, AccountFilesNeverGoThroughALink)
{
    CTestDlg& dlg = MakeDialog(false);
    vexa_test::CTempFolder outside{"vexa_server_victim"};
    std::ofstream(outside.Path("notes.txt"), std::ios::binary) << "victim";
    std::filesystem::create_symlink(outside.Root(), m_dir + "linked");
    theApp.m_strAccount = u"linked";
    CMessageBoxRecorder boxes;
    dlg.Dispatch(AccountFileReply("notes.txt", "data"));
    dlg.Dispatch(AccountFileReply("new.txt", "data"));
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(vexa_test::ReadBytes(outside.Path("notes.txt")), "victim");
    EXPECT_FALSE(std::filesystem::exists(outside.Path("new.txt")));

    theApp.m_strAccount = u"tester";
    std::filesystem::create_directory(m_dir + "tester");
    std::filesystem::create_symlink(outside.Path("notes.txt"), m_dir + "tester/notes.txt");
    dlg.Dispatch(AccountFileReply("notes.txt", "data"));
    EXPECT_EQ(vexa_test::ReadBytes(outside.Path("notes.txt")), "victim");
    EXPECT_FALSE(std::filesystem::is_symlink(m_dir + "tester/notes.txt"));
    EXPECT_EQ(vexa_test::ReadBytes(m_dir + "tester/notes.txt"), "<FB>notes.txt<FE>data");
}

TEST_F(ServerClientTest, DispatcherShowsServerMessages)
{
    CTestDlg& dlg = MakeDialog(false);
    dlg.Dispatch(ShowMessageReply("Maintenance tonight"));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Maintenance tonight");
    EXPECT_EQ(m_boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_OK));
}

TEST_F(ServerClientTest, DispatcherLanguageReply)
{
    CTestDlg& dlg = MakeDialog(false);
    const std::string setup = m_dir + "Setup.ini";
    dlg.Dispatch(LanguageReply(CStringToString(GetLanguageCode())));
    EXPECT_FALSE(std::filesystem::exists(setup));
    EXPECT_EQ(dlg.nReload, 0);

    dlg.Dispatch(LanguageReply("zz"));
    EXPECT_FALSE(std::filesystem::exists(setup));
    EXPECT_EQ(dlg.nReload, 0);

    const std::string other = GetLanguageCode() == u"de" ? "fr" : "de";
    dlg.Dispatch(LanguageReply(other));
    EXPECT_EQ(ReadIniValue(u"Setup", u"Language", u"", GetAppDir() + u"Setup.ini"), LanguageCodeToNameA(other));
    EXPECT_EQ(dlg.nReload, 1);
    EXPECT_TRUE(theApp.m_strLanguage.IsEmpty());
}

TEST_F(ServerClientTest, DispatcherSoftwareLists)
{
    CTestDlg& dlg = MakeDialog(false);
    theApp.m_strCurrentSN = u"986890000001";
    theApp.m_nLoginState = LS_SERIALS_RECEIVED;

    // The UTF-16 list holds zero bytes everywhere; the payload's length carries it whole.
    const std::string list =
        SoftListReply({{u"AUDI", u"a.zip", u"V1.00", u"2021-01-01", u"m"}, {u"manager_pc", u"p.zip", u"V9", u"", u""}});
    // Each list is acted on in the turn after its reply (lists waiting together: once).
    dlg.Dispatch(list);
    PumpMessages();
    dlg.Dispatch(list);
    PumpMessages();
    ASSERT_EQ(theApp.m_mapSoftItems[u"986890000001"].size(), 2u);
    EXPECT_EQ(theApp.m_mapSoftItems[u"986890000001"][0]->m_strUrl, CString(kPrefix) + u"a.zip");
    EXPECT_EQ(theApp.m_nLoginState, LS_LIST_RECEIVED);
    EXPECT_EQ(dlg.nStopReaders, 2);
    EXPECT_EQ(dlg.nRefreshSoftManage, 2);
    EXPECT_EQ(dlg.page.nRefresh, 2);
    EXPECT_EQ(dlg.nPrompt, 2);

    // A list without items still counts as the list.
    dlg.Dispatch(SoftListReply({}));
    PumpMessages();
    EXPECT_EQ(dlg.nPrompt, 3);
    // The tag alone, cut inside a code unit, or with text after a zero code unit.
    dlg.Dispatch("<UPD_SOFT>");
    PumpMessages();
    dlg.Dispatch("<UPD_SOFT><");
    PumpMessages();
    dlg.Dispatch(Tagged("<UPD_SOFT>", std::string(2, '\0') + Utf16Le(SoftItemText({{u"X", u"", u"", u"", u""}}))));
    PumpMessages();
    EXPECT_EQ(theApp.m_mapSoftItems[u"986890000001"].size(), 2u);

    // The XML list replaces everything; its first serial becomes the current one.
    theApp.m_nLoginState = LS_WAITING;
    const XML_SERIAL sn = OneSerialVersionList();
    dlg.Dispatch(VersionListReply({sn}));
    EXPECT_TRUE(theApp.m_mapSoftItems[u"986890000001"].empty());
    ASSERT_EQ(theApp.m_mapSoftItems[u"986890000009"].size(), 1u);
    EXPECT_EQ(theApp.m_strCurrentSN, u"986890000009");
    EXPECT_EQ(theApp.m_vecSN, std::vector<CString>{u"986890000009"});
    EXPECT_EQ(theApp.m_nLoginState, LS_LIST_RECEIVED);
    // Sent once by the dispatcher (from waiting) and once by the state's action.
    EXPECT_EQ(dlg.page.nRefresh, 6 + 2);
}

// The version list is taken as the list only while the login waits; in every state it runs the
// state's action.
TEST_F(ServerClientTest, VersionListInEachLoginState)
{
    struct CASE {
        int stateBefore;
        int stateAfter;
        int nRefresh;  // update-list rebuilds
        int nPrompt;
        std::vector<std::string> boxes;
    };
    const std::string kNoFiles = "No files available for the current S/N.";
    const CASE cases[] = {
        {LS_WAITING, LS_LIST_RECEIVED, 2, 1, {}},
        {LS_CONNECT_FAILED, LS_CONNECT_FAILED, 0, 0, {kConnectFailed}},
        {LS_ACCOUNT_ERROR, LS_ACCOUNT_ERROR, 0, 0, {kAccountError}},
        {LS_PASSWORD_ERROR, LS_PASSWORD_ERROR, 0, 0, {kAccountError}},
        {LS_NO_FILES, LS_NO_FILES, 0, 0, {kNoFiles}},
        {LS_LIST_RECEIVED, LS_LIST_RECEIVED, 1, 1, {}},
        {LS_SERIALS_RECEIVED, LS_SERIALS_RECEIVED, 0, 0, {}},
    };
    const XML_SERIAL sn = OneSerialVersionList();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.stateBefore);
        CTestDlg& dlg = MakeDialog(false);
        CMessageBoxRecorder boxes;
        theApp.m_nLoginState = c.stateBefore;
        dlg.Dispatch(VersionListReply({sn}));
        EXPECT_EQ(theApp.m_nLoginState, c.stateAfter);
        EXPECT_EQ(dlg.page.nRefresh, c.nRefresh);
        EXPECT_EQ(dlg.nPrompt, c.nPrompt);
        std::vector<std::string> texts;
        for (const MESSAGEBOXINFO& box : boxes.Boxes())
            texts.push_back(box.strText.ToUtf8());
        EXPECT_EQ(texts, c.boxes);
        // The items are taken in every state.
        EXPECT_EQ(theApp.m_mapSoftItems[u"986890000009"].size(), 1u);
        DestroyDialog();
    }
}

TEST_F(ServerClientTest, SocketDataWithoutBlockIsIgnored)
{
    CTestDlg& dlg = MakeDialog(false);
    EXPECT_EQ(dlg.SendMessage(WM_SOCKET_DATA, 5, 0), 1);
    char* block = new char[5]{'<', 'A', 'W', '>', 0};
    EXPECT_EQ(dlg.SendMessage(WM_SOCKET_DATA, 5, reinterpret_cast<LPARAM>(block)), 1);
    EXPECT_EQ(theApp.m_nLoginState, LS_ACCOUNT_ERROR);
}

// A software list and the reply that follows it in one burst (both frames wait in the window's
// queue, as the socket hands them over): the list is acted on (installed page, rows, update
// prompt) before the next reply sets its state, which is then acted on as that reply has it;
// only lists that follow one another share one action. Nothing is acted on twice.
TEST_F(ServerClientTest, AListIsActedOnBeforeTheReplyThatFollowsItInOneBurst)
{
    struct CASE {
        const char* name;
        std::string next;
        int stateAfter;
        std::vector<std::string> events;
        size_t nItems;  // of the current serial number
    };
    const std::string list = SoftListReply({{u"AUDI", u"a.zip", u"V1.00", u"2021-01-01", u"m"}});
    const CASE cases[] = {
        {"another list", list, LS_LIST_RECEIVED, {"list", "prompt"}, 2},
        {"account error", AccountErrorReply(), LS_ACCOUNT_ERROR, {"list", "prompt"}, 1},
        {"password error", PasswordErrorReply(), LS_PASSWORD_ERROR, {"list", "prompt"}, 1},
        {"wait", WaitReply(), LS_WAITING, {"list", "prompt"}, 1},
        {"two serial numbers", LoginReply({{kSerial, {"en"}}, {"986890000002", {"en"}}}), LS_SERIALS_RECEIVED,
         {"list", "prompt", "chooser"}, 1},
        {"a message", ShowMessageReply("hello"), LS_LIST_RECEIVED, {"list", "prompt", "box hello"}, 1},
        {"the version list", VersionListReply({OneSerialVersionList()}), LS_LIST_RECEIVED,
         {"list", "prompt", "list", "prompt"}, 1},
        {"a reply too short to read", "<A", LS_LIST_RECEIVED, {"list", "prompt"}, 1},
    };
    const std::string pwdFile = m_dir + "tester_Update.pwd";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAppItems();
        theApp.m_vecSN = {CString::FromUtf8(kSerial)};
        theApp.m_vecLanguages = {u"en"};
        theApp.m_strCurrentSN = CString::FromUtf8(kSerial);
        theApp.m_strLanguage = u"en";
        theApp.m_nLoginState = LS_SERIALS_RECEIVED;
        std::ofstream(pwdFile) << std::string(50, 'x');
        CTestDlg& dlg = MakeDialog(false);
        SetMessageBoxResponder([&](const MESSAGEBOXINFO& box) {
            dlg.events.push_back("box " + box.strText.ToUtf8());
            return IDOK;
        });

        ASSERT_TRUE(PostSocketFrame(dlg, list));
        ASSERT_TRUE(PostSocketFrame(dlg, c.next));
        PumpMessages();
        SetMessageBoxResponder(nullptr);

        EXPECT_EQ(dlg.events, c.events);
        EXPECT_EQ(theApp.m_nLoginState, c.stateAfter);
        EXPECT_EQ(theApp.m_mapSoftItems[theApp.m_strCurrentSN].size(), c.nItems);
        EXPECT_TRUE(std::filesystem::exists(pwdFile)) << "no password error was acted on";
        EXPECT_TRUE(dlg.m_queReplies.empty());
        DestroyDialog();
    }
}

// A list that arrives while a box holds the replies waits until the box is closed, and is then
// acted on: behind a reply's message box, behind the update prompt of an earlier list, and with
// the connection lost behind it (the list came, so that is no connection failure).
TEST_F(ServerClientTest, AListThatArrivesWhileABoxHoldsTheRepliesIsActedOnAfterTheBox)
{
    struct CASE {
        const char* name;
        std::string first;
        bool bPromptBox;       // the update prompt opens a box
        bool bLoseConnection;  // the connection ends after the list
        std::vector<std::string> events;
        size_t nItems;
    };
    const std::string list = SoftListReply({{u"AUDI", u"a.zip", u"V1.00", u"2021-01-01", u"m"}});
    const CASE cases[] = {
        {"a reply's message box", ShowMessageReply("hello"), false, false, {"box hello", "list", "prompt"}, 1},
        {"the update prompt's box", list, true, false, {"list", "prompt", "box update now?", "list", "prompt"}, 2},
        {"the connection lost behind the list", ShowMessageReply("hello"), false, true,
         {"box hello", "list", "prompt"}, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAppItems();
        theApp.m_strCurrentSN = CString::FromUtf8(kSerial);
        theApp.m_nLoginState = LS_SERIALS_RECEIVED;
        CTestDlg& dlg = MakeDialog(false);
        if (c.bPromptBox) {
            dlg.onPrompt = [&dlg] {
                dlg.onPrompt = nullptr;
                AfxMessageBox(u"update now?", MB_YESNO);
            };
        }
        size_t nEventsInBox = 0;
        size_t nItemsInBox = 0;
        // While the box is open its modal loop runs: the list arrives and waits.
        SetMessageBoxResponder([&](const MESSAGEBOXINFO& box) {
            dlg.events.push_back("box " + box.strText.ToUtf8());
            EXPECT_TRUE(PostSocketFrame(dlg, list));
            if (c.bLoseConnection)
                dlg.PostMessage(WM_SOCKET_STATE, static_cast<WPARAM>(-1), 0);
            PumpMessages();
            nEventsInBox = dlg.events.size();
            nItemsInBox = theApp.m_mapSoftItems[theApp.m_strCurrentSN].size();
            return IDNO;
        });

        ASSERT_TRUE(PostSocketFrame(dlg, c.first));
        PumpMessages();
        SetMessageBoxResponder(nullptr);

        EXPECT_EQ(dlg.events, c.events);
        ASSERT_GE(c.events.size(), 2u);
        EXPECT_EQ(nEventsInBox, c.events.size() - 2) << "nothing acted on while the box was open";
        EXPECT_EQ(nItemsInBox, c.nItems - 1) << "the list waited for the box";
        EXPECT_EQ(theApp.m_mapSoftItems[theApp.m_strCurrentSN].size(), c.nItems);
        EXPECT_EQ(theApp.m_nLoginState, LS_LIST_RECEIVED);
        DestroyDialog();
    }
}

// ---- Session against the fake update server ------------------------------------------------

class SessionTest : public ServerClientTest {
protected:
    void StartServer(SCRIPT script)
    {
        m_server.SetScript(std::move(script));
        ASSERT_GT(m_server.Start(), 0);
        WriteServerSettings(m_server.GetPort());
    }

    static ACCOUNT Account()
    {
        ACCOUNT a;
        a.name = "tester";
        a.password = "s3cret";
        return a;
    }

    int Count(const std::string& tag) const
    {
        int n = 0;
        for (const RECEIVED_FRAME& f : m_server.Received())
            n += f.tag == tag ? 1 : 0;
        return n;
    }

    bool WaitForFrame(const std::string& tag, int nCount = 1, DWORD nMaxMs = 20000)
    {
        return m_time.WaitUntil([&] { return Count(tag) >= nCount; }, nMaxMs);
    }

    // A server of the case's own on loopback, the settings pointing at it, no login answered.
    std::unique_ptr<CFakeUpdateServer> StartCaseServer(const SCRIPT& script)
    {
        auto server = std::make_unique<CFakeUpdateServer>(script);
        EXPECT_GT(server->Start(), 0);
        WriteServerSettings(server->GetPort());
        theApp.m_nLoginState = LS_WAITING;
        return server;
    }

    CFakeUpdateServer m_server;
};

TEST_F(SessionTest, LoginWithOneSerialLeadsStraightToTheList)
{
    ACCOUNT account = Account();
    account.onLogin = {SendFrame(LoginReply({{kSerial, {"en"}}}))};
    account.onGetSoftFor[std::string(kSerial) + "|en"] = {
        SendFrame(SoftListReply({{u"AUDI", u"soft/audi.zip", u"V3.10", u"2021-02-02", u"notes"}}))};
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);

    CTestDlg& dlg = MakeDialog(true);
    ASSERT_TRUE(m_time.WaitUntil([&] { return theApp.m_nLoginState == LS_LIST_RECEIVED; }));

    const std::vector<RECEIVED_FRAME> frames = m_server.Received();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].tag, "<PV>");
    EXPECT_EQ(frames[0].payload, std::string("<PV>\x03\x00\x00\x00", 8));
    EXPECT_EQ(frames[1].tag, "<LG>");
    EXPECT_EQ(frames[1].account, "tester");
    EXPECT_EQ(frames[1].password, "s3cret");
    EXPECT_EQ(frames[1].loginResult, LOGIN_RESULT::ACCEPTED);
    EXPECT_EQ(frames[2].tag, "<GET_SOFT>");
    EXPECT_EQ(frames[2].serial, kSerial);
    EXPECT_EQ(frames[2].language, "en");
    EXPECT_EQ(frames[2].third, "V4.00");

    EXPECT_EQ(dlg.nChooser, 0);
    EXPECT_EQ(theApp.m_strCurrentSN, u"986890000001");
    EXPECT_EQ(theApp.m_strLanguage, u"en");
    ASSERT_EQ(theApp.m_mapSoftItems[u"986890000001"].size(), 1u);
    EXPECT_EQ(theApp.m_mapSoftItems[u"986890000001"][0]->m_strTitle, u"AUDI");
    EXPECT_EQ(theApp.m_mapSoftItems[u"986890000001"][0]->m_strUrl, CString(kPrefix) + u"soft/audi.zip");
    EXPECT_EQ(dlg.page.nRefresh, 1);
    EXPECT_EQ(dlg.nRefreshSoftManage, 1);
    EXPECT_EQ(dlg.nPrompt, 1);
    EXPECT_EQ(m_boxes.Count(), 0u);

    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(title, u"Vexa RI Zedu V4.00  (S/N:986890000001)");
    CRect rc;
    dlg.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 800);
    EXPECT_EQ(rc.Height(), 480);
    // The encrypted password follows the login request.
    char expected[50];
    theApp.EncryptPassword("s3cret", expected);
    EXPECT_EQ(std::memcmp(expected, theApp.m_szEncryptedPwd, 50), 0);
}

TEST_F(SessionTest, HeartbeatEverySixtySecondsWhileConnected)
{
    ACCOUNT account = Account();
    account.onLogin = {SendFrame(LoginReply({{kSerial, {"en"}}}))};
    account.onGetSoft = {SendFrame(SoftListReply({}))};
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);
    MakeDialog(true);
    ASSERT_TRUE(WaitForFrame("<LG>"));
    // The heartbeat timer was armed right after the login went out.
    const DWORD dwLogin = m_time.Ticks();
    ASSERT_TRUE(m_time.WaitUntil([&] { return theApp.m_nLoginState == LS_LIST_RECEIVED; }));
    auto since = [&] { return m_time.Ticks() - dwLogin; };

    m_time.RunUntil([&] { return since() >= 59000; }, 120000, 50);
    EXPECT_EQ(Count("<BT>"), 0);
    ASSERT_TRUE(m_time.RunUntil([&] { return Count("<BT>") >= 1; }, 10000, 5));
    EXPECT_GE(since(), 59900u);
    EXPECT_LE(since(), 62500u);
    ASSERT_TRUE(m_time.RunUntil([&] { return Count("<BT>") >= 3; }, 200000, 20));
    EXPECT_GE(since(), 179900u);
    EXPECT_LE(since(), 185000u);
    for (const RECEIVED_FRAME& f : m_server.Received()) {
        if (f.tag == "<BT>") {
            EXPECT_EQ(f.payload, std::string("<BT>\0", 5));
        }
    }

    // Once the connection is gone the heartbeat stops.
    m_server.DropConnections();
    m_time.RunUntil([&] { return since() >= 320000; }, 400000, 50);
    EXPECT_EQ(Count("<BT>"), 3);
}

TEST_F(SessionTest, UnansweredLoginIsRepeatedThenFails)
{
    SCRIPT script;
    script.accounts = {Account()};
    StartServer(script);
    m_server.SetSilent(true);
    CTestDlg& dlg = MakeDialog(true);
    const DWORD dwConnect = dlg.m_dwConnectTick;

    // Notes each login when the dialog sends it (the server counts it later, however busy the
    // machine is): the dialog stamps its login tick then, on this thread, while it still waits.
    std::vector<DWORD> logins;
    DWORD dwNoted = 0;
    ASSERT_TRUE(m_time.RunUntil(
        [&] {
            if (dlg.m_dwLastLoginTick != dwNoted && theApp.m_nLoginState == LS_WAITING) {
                dwNoted = dlg.m_dwLastLoginTick;
                logins.push_back(dwNoted - dwConnect);
            }
            return m_boxes.Count() > 0;
        },
        120000, 20));
    // At the first check 60 s or more after the connect tick: 15 s after the last repetition.
    const DWORD dwFailed = m_time.Ticks() - dwConnect;
    EXPECT_GE(dwFailed, 60000u);
    EXPECT_LT(dwFailed, 70000u);
    // The first login and three repetitions 15 s apart (plus at most a login tick), all inside
    // 10..60 s; each reaches the server.
    ASSERT_EQ(logins.size(), 4u);
    for (size_t i = 1; i < logins.size(); ++i) {
        EXPECT_GE(logins[i] - logins[i - 1], 15000u);
        EXPECT_LE(logins[i] - logins[i - 1], 17500u);
        EXPECT_GT(logins[i], 10000u);
        EXPECT_LT(logins[i], 60000u + 2500u);
    }
    ASSERT_TRUE(m_time.WaitUntil([&] { return Count("<LG>") >= 4 && Count("<PV>") >= 4; }));
    EXPECT_EQ(Count("<LG>"), 4);
    EXPECT_EQ(Count("<PV>"), 4);
    EXPECT_EQ(theApp.m_nLoginState, LS_CONNECT_FAILED);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConnectFailed});
    EXPECT_EQ(m_boxes.Last().strCaption, u"Error");
    EXPECT_EQ(m_boxes.Last().nType & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(m_boxes.Last().hWndOwner, dlg.GetSafeHwnd());

    // An answer that comes later is still dispatched; no further box for the failure.
    m_server.SetSilent(false);
    m_server.PushFrame(ShowMessageReply("late"));
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_boxes.Count() > 1; }));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kConnectFailed, "late"}));
}

TEST_F(SessionTest, LateConnectionFailsAtTheFirstCheckWithoutRepeating)
{
    CRefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    WriteServerSettings(refusing.Port());
    CTestDlg& dlg = MakeDialog(true);
    m_time.RunUntil([&] { return m_time.Ticks() - dlg.m_dwConnectTick >= 46000; }, 60000, 20);

    SCRIPT script;
    script.accounts = {Account()};
    m_server.SetScript(script);
    m_server.SetSilent(true);
    refusing.Release();
    ASSERT_EQ(m_server.Start(refusing.Port()), refusing.Port());
    ASSERT_TRUE(WaitForFrame("<LG>"));

    ASSERT_TRUE(m_time.RunUntil([&] { return m_boxes.Count() > 0; }, 40000, 20));
    EXPECT_EQ(Count("<LG>"), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConnectFailed});
    EXPECT_GE(m_time.Ticks() - dlg.m_dwConnectTick, 60000u);
}

TEST_F(SessionTest, RefusedConnectionFailsAfterThreeMinutes)
{
    CRefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    WriteServerSettings(refusing.Port());
    CTestDlg& dlg = MakeDialog(true);
    const DWORD dwConnect = dlg.m_dwConnectTick;
    ASSERT_TRUE(m_time.RunWithWorker([&] { return m_boxes.Count() > 0; }, 200000, 50));
    EXPECT_GT(m_time.Ticks() - dwConnect, 180000u);
    EXPECT_LT(m_time.Ticks() - dwConnect, 186000u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConnectFailed});
    EXPECT_EQ(theApp.m_nLoginState, LS_CONNECT_FAILED);
}

TEST_F(SessionTest, AccountAndPasswordErrors)
{
    struct CASE {
        const char* name;
        std::string password;  // typed
        bool bPwdFile;         // a remembered-password file exists
        int state;
        bool bPwdFileAfter;
    };
    const CASE cases[] = {
        {"unknown account", "s3cret", true, LS_ACCOUNT_ERROR, true},
        {"wrong password", "wrong", true, LS_PASSWORD_ERROR, false},
        {"wrong password, no file", "wrong", false, LS_PASSWORD_ERROR, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SCRIPT script;
        ACCOUNT account = Account();
        if (c.state == LS_ACCOUNT_ERROR)
            account.name = "someone_else";
        script.accounts = {account};
        const auto server = StartCaseServer(script);
        const std::string pwdFile = m_dir + "tester_Update.pwd";
        if (c.bPwdFile)
            std::ofstream(pwdFile) << std::string(50, 'x');
        theApp.m_nLoginState = LS_WAITING;
        theApp.m_strPassword = CString::FromUtf8(c.password);
        CMessageBoxRecorder boxes;

        CTestDlg& dlg = MakeDialog(true);
        ASSERT_TRUE(m_time.WaitUntil([&] { return boxes.Count() > 0; }));
        EXPECT_EQ(theApp.m_nLoginState, c.state);
        EXPECT_EQ(boxes.Last().strText.ToUtf8(), kAccountError);
        EXPECT_EQ(boxes.Last().strCaption, u"Error");
        EXPECT_EQ(boxes.Last().nType & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(std::filesystem::exists(pwdFile), c.bPwdFileAfter);
        CRect rc;
        dlg.GetWindowRect(&rc);
        EXPECT_EQ(rc.Width(), 800);
        m_time.Run(1000);
        EXPECT_EQ(boxes.Count(), 1u);
        DestroyDialog();
        std::filesystem::remove(pwdFile);
    }
}

TEST_F(SessionTest, PasswordCheckIsAnsweredWithTheChallenge)
{
    const std::string challenges[] = {"nonce42", ""};
    for (const std::string& challenge : challenges) {
        SCOPED_TRACE(challenge);
        ACCOUNT account = Account();
        account.onLogin = {SendFrame(PasswordCheckRequest(challenge))};
        account.onChallengeAnswer = {SendFrame(LoginReply({{kSerial, {"en"}}}))};
        SCRIPT script;
        script.accounts = {account};
        const auto server = StartCaseServer(script);

        MakeDialog(true);
        ASSERT_TRUE(m_time.WaitUntil([&] { return server->Received().size() >= 4; }));
        const std::vector<RECEIVED_FRAME> frames = server->Received();
        // The answer: the login form, its password field the scrambled password and the
        // challenge as it came; the server then takes the login.
        EXPECT_EQ(frames[2].tag, "<LG>");
        EXPECT_EQ(frames[2].account, "tester");
        EXPECT_EQ(frames[2].passwordField.size(), 2 * std::string("s3cret").size() + challenge.size());
        EXPECT_EQ(frames[2].challenge, std::optional<std::string>(challenge));
        EXPECT_EQ(frames[2].password, "s3cret");
        EXPECT_EQ(frames[2].loginResult, LOGIN_RESULT::ACCEPTED);
        EXPECT_EQ(frames[3].tag, "<GET_SOFT>");
        EXPECT_EQ(theApp.m_nLoginState, LS_SERIALS_RECEIVED);
        DestroyDialog();
    }
}

TEST_F(SessionTest, ChooserOpensForSeveralSerialsOrLanguages)
{
    struct CASE {
        const char* name;
        std::vector<SERIAL_LANGUAGES> serials;
        int nChooser;
        const char* getSoft;  // "serial|language"
    };
    const CASE cases[] = {
        {"one serial, one language", {{kSerial, {"en"}}}, 0, "986890000001|en"},
        {"one serial, two languages", {{kSerial, {"de", "en"}}}, 1, "986890000001|de"},
        {"two serials", {{"986890000005", {"fr"}}, {kSerial, {"en"}}}, 1, "986890000005|fr"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ACCOUNT account = Account();
        account.onLogin = {SendFrame(LoginReply(c.serials))};
        SCRIPT script;
        script.accounts = {account};
        const auto server = StartCaseServer(script);

        CTestDlg& dlg = MakeDialog(true);
        ASSERT_TRUE(m_time.WaitUntil([&] {
            for (const RECEIVED_FRAME& f : server->Received())
                if (f.tag == "<GET_SOFT>")
                    return true;
            return false;
        }));
        EXPECT_EQ(dlg.nChooser, c.nChooser);
        EXPECT_EQ(dlg.nChooserShown, c.nChooser);
        const std::vector<RECEIVED_FRAME> frames = server->Received();
        EXPECT_EQ(frames.back().serial + "|" + frames.back().language, c.getSoft);
        DestroyDialog();
    }
}

TEST_F(SessionTest, LanguageOfTheSerialSwitchesTheUserInterfaceOnlyWhenItDiffers)
{
    const std::string current = CStringToString(GetLanguageCode());
    const std::string other = current == "de" ? "fr" : "de";
    const std::string languages[] = {current, other};
    for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        ACCOUNT account = Account();
        account.onLogin = {SendFrame(LoginReply({{kSerial, {language}}}))};
        SCRIPT script;
        script.accounts = {account};
        const auto server = StartCaseServer(script);
        std::filesystem::remove(m_dir + "Setup.ini");

        CTestDlg& dlg = MakeDialog(true);
        ASSERT_TRUE(m_time.WaitUntil([&] { return theApp.m_nLoginState == LS_SERIALS_RECEIVED; }));
        PumpMessages();
        const bool bSwitch = language != current;
        EXPECT_EQ(dlg.nReload, bSwitch ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(m_dir + "Setup.ini"), bSwitch);
        if (bSwitch) {
            EXPECT_EQ(ReadIniValue(u"Setup", u"Language", u"", GetAppDir() + u"Setup.ini"),
                      LanguageCodeToNameA(language));
        }
        DestroyDialog();
    }
}

TEST_F(SessionTest, LeavingTheSplashGivesUpTheConnection)
{
    SCRIPT script;
    script.accounts = {Account()};
    StartServer(script);
    m_server.SetSilent(true);
    CTestDlg& dlg = MakeDialog(true);
    ASSERT_TRUE(WaitForFrame("<LG>"));
    const DWORD dwAbort = m_time.Ticks();
    dlg.SendMessage(WM_WELCOME_EXIT, 0, 0);
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_boxes.Count() > 0; }));
    // About 200 ms to give up, then the protocol version sent into the closed socket (its pause
    // is up to 1.1 s) and 100 ms; some slack for a busy machine.
    EXPECT_LE(m_time.Ticks() - dwAbort, 3000u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConnectFailed});
    EXPECT_TRUE(m_server.WaitForOpenConnections(0, std::chrono::seconds(5)));
}

// Each box opened for a reply runs a modal loop; a flood of replies must not run inside it.
// The login is answered first: the flood then waits for nothing but its own boxes (in the
// waiting state the login's answer time-out, counted on a test clock that moves with real time,
// could run out on a loaded machine and put its box into the flood).
TEST_F(SessionTest, AFloodOfMessageRepliesIsHandledOneAtATimeInOrder)
{
    constexpr int kReplies = 3000;
    ACCOUNT account = Account();
    account.onLogin = {SendFrame(LoginReply({{kSerial, {"en"}}}))};
    for (int i = 0; i < kReplies; ++i)
        account.onLogin.push_back(SendFrame(ShowMessageReply("message " + std::to_string(i))));
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);

    std::vector<std::string> texts;
    int nDepth = 0;
    int nMaxDepth = 0;
    size_t nMaxWaiting = 0;
    CTestDlg* pDlg = nullptr;
    // A user who reads each box a while: its modal loop dispatches whatever arrives meanwhile.
    SetMessageBoxResponder([&](const MESSAGEBOXINFO& box) {
        texts.push_back(box.strText.ToUtf8());
        nMaxDepth = std::max(nMaxDepth, ++nDepth);
        if (nDepth < 20) {
            for (int i = 0; i < 3; ++i)
                PumpMessages();
        }
        if (pDlg != nullptr)
            nMaxWaiting = std::max(nMaxWaiting, pDlg->m_queReplies.size());
        --nDepth;
        return IDOK;
    });
    pDlg = &MakeDialog(true);
    const bool bAll = m_time.WaitUntil([&] { return texts.size() >= static_cast<size_t>(kReplies); }, 600000);
    SetMessageBoxResponder(nullptr);

    ASSERT_TRUE(bAll) << texts.size();
    EXPECT_EQ(theApp.m_nLoginState, LS_SERIALS_RECEIVED);
    EXPECT_EQ(nMaxDepth, 1);
    EXPECT_LE(nMaxWaiting, static_cast<size_t>(CSocketClass::MAX_UNHANDLED_FRAMES));
    ASSERT_EQ(texts.size(), static_cast<size_t>(kReplies));
    for (int i = 0; i < kReplies; ++i)
        ASSERT_EQ(texts[static_cast<size_t>(i)], "message " + std::to_string(i));
    EXPECT_TRUE(pDlg->m_queReplies.empty());
    EXPECT_TRUE(::IsWindow(pDlg->GetSafeHwnd()));
}

// A login answer that waits behind a reply's box while the user leaves the box open for longer
// than the login's time-outs is still the answer: no repeated login, no connection failure box
// over the open one.
TEST_F(SessionTest, ALoginAnswerHeldBehindABoxIsNoConnectionFailure)
{
    struct CASE {
        const char* name;
        std::string firstReply;
        std::string firstBox;
    };
    const CASE cases[] = {
        {"a message box", ShowMessageReply("read me"), "read me"},
        {"an account-file box", AccountFileReply("", "data"), "Can't open file for write "},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ACCOUNT account = Account();
        account.onLogin = {SendFrame(c.firstReply), SendFrame(LoginReply({{kSerial, {"en"}}}))};
        SCRIPT script;
        script.accounts = {account};
        const auto server = StartCaseServer(script);

        std::vector<std::string> texts;
        int nOpen = 0;
        int nMostOpen = 0;
        // The first box stays open for 70 s of test time; its modal loop runs timers meanwhile.
        SetMessageBoxResponder([&](const MESSAGEBOXINFO& box) {
            texts.push_back(box.strText.ToUtf8());
            nMostOpen = std::max(nMostOpen, ++nOpen);
            if (texts.size() == 1)
                m_time.Run(70000, 50);
            --nOpen;
            return IDOK;
        });
        MakeDialog(true);
        const bool bAnswered = m_time.WaitUntil([&] { return theApp.m_nLoginState != LS_WAITING; }, 200000);
        // Long after: the answer's state stays, nothing more opens.
        m_time.Run(20000, 50);
        DestroyDialog();
        SetMessageBoxResponder(nullptr);

        ASSERT_TRUE(bAnswered);
        EXPECT_EQ(theApp.m_nLoginState, LS_SERIALS_RECEIVED);
        EXPECT_EQ(texts, std::vector<std::string>{c.firstBox});
        EXPECT_EQ(nMostOpen, 1);
        int nLogins = 0;
        for (const RECEIVED_FRAME& f : server->Received())
            nLogins += f.tag == "<LG>" ? 1 : 0;
        EXPECT_EQ(nLogins, 1);
    }
}

// The time a reply's box was open does not count toward the answer time-out: the login is
// repeated 15 s of unheld time after it was sent, not at once when the box closes.
TEST_F(SessionTest, TheLoginTimeOutCountsOnlyTimeWithoutHeldReplies)
{
    ACCOUNT account = Account();
    account.onLogin = {SendFrame(ShowMessageReply("read me"))};
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);
    int nBoxes = 0;
    SetMessageBoxResponder([&](const MESSAGEBOXINFO&) {
        if (++nBoxes == 1)
            m_time.Run(12000, 50);
        return IDOK;
    });
    CTestDlg& dlg = MakeDialog(true);
    const DWORD dwConnect = dlg.m_dwConnectTick;
    // A long span of test time: the repetition's own time mark tells when it was sent.
    const bool bRepeated = m_time.RunUntil([&] { return Count("<LG>") >= 2; }, 200000);
    const DWORD dwRepeated = dlg.m_dwLastLoginTick - dwConnect;
    DestroyDialog();
    SetMessageBoxResponder(nullptr);
    ASSERT_TRUE(bRepeated);
    EXPECT_GE(nBoxes, 1);
    // The first login went out within about 3 s of the connect tick; held 12 s, repeated 15 s
    // of unheld time later.
    EXPECT_GE(dwRepeated, 15000u + 12000u);
}

namespace {

constexpr UINT WM_TEST_MARK = WM_APP + 77;

// Notes each turn of the message loop that reaches it.
class CMarkWnd : public CWnd {
public:
    explicit CMarkWnd(std::vector<std::string>& events) : m_events(events)
    {
        CreateEx(0, nullptr, u"mark", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    }
    afx_msg LRESULT OnMark(WPARAM, LPARAM)
    {
        m_events.push_back("turn");
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    std::vector<std::string>& m_events;
};

BEGIN_MESSAGE_MAP(CMarkWnd, CWnd)
    ON_MESSAGE(WM_TEST_MARK, OnMark)
END_MESSAGE_MAP()

}  // namespace

// A burst of replies arriving at once is handled one per turn of the message loop: what was
// posted while one reply was handled (paints, input, here a mark) runs before the next reply;
// the replies keep their order.
TEST_F(SessionTest, ABurstOfRepliesIsHandledOnePerTurnInOrder)
{
    constexpr int kPairs = 30;
    ACCOUNT account = Account();
    account.onLogin = {SendFrame(LoginReply({{kSerial, {"en"}}}))};
    for (int i = 0; i < kPairs; ++i) {
        account.onLogin.push_back(SendFrame(ShowMessageReply("box " + std::to_string(i))));
        account.onLogin.push_back(SendFrame(PasswordCheckRequest("c" + std::to_string(i))));
    }
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);
    m_server.SetJoin(true);

    std::vector<std::string> events;
    CMarkWnd mark(events);
    SetMessageBoxResponder([&](const MESSAGEBOXINFO& box) {
        events.push_back(box.strText.ToUtf8());
        mark.PostMessage(WM_TEST_MARK);
        return IDOK;
    });
    MakeDialog(true);
    const bool bAll = m_time.WaitUntil([&] { return Count("<LG>") >= 1 + kPairs; }, 600000);
    PumpMessages();
    DestroyDialog();
    SetMessageBoxResponder(nullptr);
    ASSERT_TRUE(bAll);

    std::vector<std::string> boxes;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "turn")
            continue;
        boxes.push_back(events[i]);
        // The next reply's box comes only after the mark posted during this one.
        if (i + 1 < events.size()) {
            EXPECT_EQ(events[i + 1], "turn") << "after " << events[i];
        }
    }
    ASSERT_EQ(boxes.size(), static_cast<size_t>(kPairs));
    // The answers' password fields: the scrambled password (twice its length), then the challenge.
    const size_t nScrambled = 2 * std::string("s3cret").size();
    std::vector<std::string> challenges;
    for (const RECEIVED_FRAME& f : m_server.Received()) {
        if (f.tag == "<LG>" && f.passwordField.size() > nScrambled)
            challenges.push_back(f.passwordField.substr(nScrambled));
    }
    ASSERT_EQ(challenges.size(), static_cast<size_t>(kPairs));
    for (int i = 0; i < kPairs; ++i) {
        EXPECT_EQ(boxes[static_cast<size_t>(i)], "box " + std::to_string(i));
        EXPECT_EQ(challenges[static_cast<size_t>(i)], "c" + std::to_string(i));
    }
}

// A server that answers the software request with a list and, in the same write, serial numbers
// that need the chooser: the list is acted on once, the chooser opens once and the software is
// asked for once more, for the serial number chosen.
TEST_F(SessionTest, AListAndSerialNumbersInOneWriteAskForTheSoftwareOnceMore)
{
    const char kFirst[] = "986890000003";
    ACCOUNT account = Account();
    account.onLogin = {SendFrame(LoginReply({{kFirst, {"en"}}}))};
    account.onGetSoftFor[std::string(kFirst) + "|en"] = {
        SendFrame(SoftListReply({{u"AUDI", u"a.zip", u"V1.00", u"2021-01-01", u"m"}})),
        SendFrame(LoginReply({{kSerial, {"en"}}, {"986890000002", {"en"}}}))};
    account.onGetSoftFor[std::string(kSerial) + "|en"] = {SendFrame(SoftListReply({}))};
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);
    m_server.SetJoin(true);

    CTestDlg& dlg = MakeDialog(true);
    ASSERT_TRUE(WaitForFrame("<GET_SOFT>", 2));
    ASSERT_TRUE(m_time.WaitUntil([&] { return dlg.nPrompt >= 2; }));
    m_time.Run(1000, 50);

    EXPECT_EQ(dlg.events, (std::vector<std::string>{"list", "prompt", "chooser", "list", "prompt"}));
    std::vector<std::string> serials;
    for (const RECEIVED_FRAME& f : m_server.Received()) {
        if (f.tag == "<GET_SOFT>")
            serials.push_back(f.serial);
    }
    EXPECT_EQ(serials, (std::vector<std::string>{kFirst, kSerial}));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// A connection that ends after the serial numbers came but before the software list did is a
// connection failure like any other: its box, and the panel says so.
TEST_F(SessionTest, AConnectionLostBeforeTheListIsAConnectionFailure)
{
    struct CASE {
        const char* name;
        REPLY onGetSoft;
    };
    const CASE cases[] = {
        {"the server closes", {Drop()}},
        {"an oversized frame", {SendRaw(LengthWord(0x7FFFFFFF) + "<UPD_SOFT>")}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ACCOUNT account = Account();
        account.onLogin = {SendFrame(LoginReply({{kSerial, {"en"}}}))};
        account.onGetSoft = c.onGetSoft;
        SCRIPT script;
        script.accounts = {account};
        const auto server = StartCaseServer(script);
        CMessageBoxRecorder boxes;

        CTestDlg& dlg = MakeDialog(true);
        ASSERT_TRUE(m_time.WaitUntil([&] { return boxes.Count() > 0; }));
        EXPECT_EQ(theApp.m_nLoginState, LS_CONNECT_FAILED);
        EXPECT_EQ(boxes.Last().strText.ToUtf8(), kConnectFailed);
        ASSERT_FALSE(dlg.panelStates.empty());
        EXPECT_EQ(dlg.panelStates.back(), LS_CONNECT_FAILED);
        ASSERT_TRUE(dlg.m_pageDownload);
        EXPECT_EQ(dlg.m_pageDownload->m_strPanelNote, u"login failed. Please check your network and try again");
        m_time.Run(1000);
        EXPECT_EQ(boxes.Count(), 1u);
        DestroyDialog();
    }
}

// The update-list page's note follows the login: the network text after a connection failure,
// and no "login failed" behind the chooser of a login that succeeded.
TEST_F(SessionTest, ThePanelNoteFollowsTheLoginState)
{
    CRefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    WriteServerSettings(refusing.Port());
    CTestDlg& failed = MakeDialog(true);
    ASSERT_TRUE(m_time.RunUntil([&] { return m_boxes.Count() > 0; }, 200000, 50));
    ASSERT_TRUE(failed.m_pageDownload);
    EXPECT_EQ(failed.m_pageDownload->m_strPanelNote, u"login failed. Please check your network and try again");
    DestroyDialog();

    ACCOUNT account = Account();
    account.onLogin = {SendFrame(LoginReply({{kSerial, {"en", "de"}}}))};
    account.onGetSoft = {SendFrame(SoftListReply({}))};
    SCRIPT script;
    script.accounts = {account};
    StartServer(script);
    theApp.m_nLoginState = LS_WAITING;
    CTestDlg& dlg = MakeDialog(true);
    ASSERT_TRUE(m_time.WaitUntil([&] { return theApp.m_nLoginState == LS_LIST_RECEIVED; }));
    ASSERT_EQ(dlg.notesBehindChooser.size(), 1u);
    EXPECT_TRUE(dlg.notesBehindChooser[0].IsEmpty()) << dlg.notesBehindChooser[0].ToUtf8();
    ASSERT_FALSE(dlg.panelStates.empty());
    EXPECT_EQ(dlg.panelStates.front(), LS_SERIALS_RECEIVED);
}

TEST_F(SessionTest, DefaultServerSettingsAreSavedWhenThePrefixIsMissing)
{
    CSvrInfo info(theApp.m_strAppPath + SVRINFO_FILE_NAME);
    info.Save(u"myhost", u"127.0.0.1", 1, u"");
    CTestDlg& dlg = MakeDialog(false);
    dlg.ConnectToServer();
    CSvrInfo saved(theApp.m_strAppPath + SVRINFO_FILE_NAME);
    EXPECT_EQ(saved.GetSvrName(), SVRINFO_DEFAULT_HOST);
    EXPECT_EQ(saved.GetSvrPort(), SVRINFO_DEFAULT_PORT);
    EXPECT_FALSE(saved.GetWebSvrUrlPrev().IsEmpty());
    EXPECT_EQ(theApp.m_strDownloadUrl, saved.GetWebSvrUrlPrev());
    EXPECT_EQ(dlg.m_socket.m_nPort, SVRINFO_DEFAULT_PORT);
    EXPECT_EQ(dlg.m_socket.m_strHost, CStringToString(SVRINFO_DEFAULT_HOST));
}
