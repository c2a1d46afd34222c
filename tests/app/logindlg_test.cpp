// The login dialog: remembered accounts, the login itself, and the "Forget Password ?" link
// against the fake update server on loopback.
#include "app/logindlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/svrinfo.h"
#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "appmessages.h"
#include "networkvexa_update.h"
#include "platform/core/process.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "support/fake_update_server.h"
#include "support/window_layer_test.h"
#include "translated_texts.h"

namespace {

using vexa_app_test::CTempFolder;
using vexa_app_test::Exists;
using vexa_app_test::WriteBytes;

// The account box is reset to this text after a refused login, and typing this text in is itself
// refused, as the "the prompt itself" case in the login test checks.
const char kPrompt[] = "Please input Account.";
// The exact message box text expected when a forget-password request is pending and the connection
// state comes back as -1.
const char kConnectFailed[] = "Unable to connect the server, please kindly check your internet connection.";

// Installed through CProcessLauncherOverride so that nothing is started: each path or target is
// recorded in call order and reported as a success, and a test then compares opened with exactly
// the addresses it expects.
class CRecordingLauncher : public IProcessLauncher {
public:
    BOOL Spawn(const CString& strPath) override
    {
        opened.push_back(strPath.ToUtf8());
        return TRUE;
    }
    BOOL Open(const CString& strTarget) override
    {
        opened.push_back(strTarget.ToUtf8());
        return TRUE;
    }
    // Spawn and Open both append here, so the list shows what was asked for but not which of the
    // two was called; the reply test clears it before each case.
    std::vector<std::string> opened;
};

// One remembered logon as SetLogons turns it into an entry of theApp.m_vecLogonInfo; remember and
// autoLogin are 1 for ticked and 0 for not.
struct LOGON {
    const char* account;
    int remember;
    int autoLogin;
};

// Each test gets a fresh temporary folder whose "app/" subfolder stands as the program folder, so
// password files and SvrInfo.txt land there, and theApp's logon state is cleared and restored
// around it.
class LoginDlgTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        m_savedAppPath = theApp.m_strAppPath;
        std::filesystem::create_directories(m_folder.Path("app"));
        // The trailing slash matters because code appends file names directly, as in
        // theApp.m_strAppPath + SVRINFO_FILE_NAME, which yields "app/SvrInfo.txt" in the link
        // test.
        theApp.m_strAppPath = m_folder.WPath("app/");
        theApp.m_vecLogonInfo.clear();
        theApp.m_bNewLogon = 0;
        theApp.m_strAccount.Empty();
        theApp.m_strPassword.Empty();
        // The caption test expects "Vexa Update V4.00", which is built from this version.
        theApp.m_strClientVersion = u"V4.00";
    }
    void TearDown() override
    {
        // The dialog is destroyed first, while theApp still points at the test folder and before
        // the window layer is torn down.
        m_dlg.reset();
        theApp.m_strAppPath = m_savedAppPath;
        theApp.m_vecLogonInfo.clear();
        theApp.m_bNewLogon = 0;
        vexa_test::CWindowLayerTest::TearDown();
    }

    // Replaces the remembered list with the given entries in the given order; order matters
    // because the dialog lists the accounts in that order and selects the first.
    static void SetLogons(const std::vector<LOGON>& logons)
    {
        theApp.m_vecLogonInfo.clear();
        for (const LOGON& l : logons)
            theApp.m_vecLogonInfo.emplace_back(CString::FromUtf8(l.account), l.remember, l.autoLogin);
    }
    // A remembered password file as the exit writes it.
    void WritePassword(const std::string& relativePath, const std::string& password)
    {
        // Fifty bytes, matching theApp.m_szEncryptedPwd, which the login test compares as 50
        // bytes; the file holds exactly this raw block.
        char block[50];
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // with no file written.
        ASSERT_TRUE(theApp.EncryptPassword(password, block));
        WriteBytes(m_folder.Path(relativePath), std::string(block, sizeof block));
    }
    // Assigning to m_dlg destroys any earlier dialog, so each loop case gets a new window; a
    // failed Create is only reported, and the reference is still returned.
    CLoginDlg& Open()
    {
        m_dlg = std::make_unique<CLoginDlg>();
        EXPECT_TRUE(m_dlg->Create(CLoginDlg::IDD));
        return *m_dlg;
    }
    static std::string Text(const CWnd& wnd)
    {
        CString str;
        wnd.GetWindowText(str);
        return str.ToUtf8();
    }
    // Setting the selection from code sends no CBN_SELCHANGE, so the notification the user's pick
    // would send is delivered by hand to make the dialog load that entry.
    static void Choose(CLoginDlg& dlg, int nItem)
    {
        dlg.m_cmbAccount.SetCurSel(nItem);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_ACCOUNT, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dlg.m_cmbAccount.GetSafeHwnd()));
    }

    CTempFolder m_folder;
    CString m_savedAppPath;
    // Message boxes are recorded here rather than shown; tests compare counts taken before and
    // after an action.
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CLoginDlg> m_dlg;
};

}  // namespace

TEST_F(LoginDlgTest, NoRememberedLogonsGiveEmptyBoxes)
{
    CLoginDlg& dlg = Open();
    EXPECT_EQ(dlg.m_cmbAccount.GetCount(), 0);
    EXPECT_EQ(dlg.m_cmbAccount.GetCurSel(), -1);
    EXPECT_FALSE(dlg.IsDlgButtonChecked(CLoginDlg::IDC_REMEMBER));
    EXPECT_FALSE(dlg.IsDlgButtonChecked(CLoginDlg::IDC_AUTOLOGIN));
    EXPECT_EQ(Text(dlg.m_editPassword), "");
    EXPECT_FALSE(dlg.GetDlgItem(CLoginDlg::IDC_AUTOLOGIN)->IsWindowVisible());
}

// With a 1024 by 768 screen, for example, the expected position is left (1024-350)/2 = 337 and top
// (768-256)/2 = 256.
TEST_F(LoginDlgTest, CaptionAndPlacement)
{
    CLoginDlg& dlg = Open();
    EXPECT_EQ(Text(dlg), "Vexa Update V4.00");
    CRect rcWindow;
    dlg.GetWindowRect(&rcWindow);
    EXPECT_EQ(rcWindow.Width(), 350);
    EXPECT_EQ(rcWindow.Height(), 312);
    EXPECT_EQ(rcWindow.left, (GetSystemMetrics(SM_CXSCREEN) - 350) / 2);
    EXPECT_EQ(rcWindow.top, (GetSystemMetrics(SM_CYSCREEN) - 256) / 2);
    EXPECT_EQ(Text(dlg.m_btnLogin), "Login");
    EXPECT_EQ(Text(*dlg.GetDlgItem(CLoginDlg::IDC_REMEMBER)), "Rember Password");
}

// Five entries give three items: "ABCD" counts as a repeat of "abcd", the empty account is
// dropped, and the first "abcd" entry (remember 1) is the one shown.
TEST_F(LoginDlgTest, EachAccountIsListedOnceAndShowsItsOwnEntry)
{
    // "ab" begins "abcd" but is an account of its own; the repeated "abcd" is listed once.
    SetLogons({{"abcd", 1, 0}, {"ab", 0, 1}, {"ABCD", 0, 0}, {"", 1, 1}, {"zed", 0, 0}});
    WritePassword("app/abcd_Update.pwd", "secret1");
    CLoginDlg& dlg = Open();
    ASSERT_EQ(dlg.m_cmbAccount.GetCount(), 3);
    struct CASE {
        int item;
        const char* account;
        bool remember;
        const char* password;
    };
    // The last case returns to the first item after the others emptied the box, checking that its
    // password is read again.
    const CASE cases[] = {
        {0, "abcd", true, "secret1"},
        {1, "ab", true, ""},  // auto-login alone ticks the remember box
        {2, "zed", false, ""},
        {0, "abcd", true, "secret1"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.account);
        Choose(dlg, c.item);
        CString str;
        dlg.m_cmbAccount.GetLBText(c.item, str);
        EXPECT_EQ(str.ToUtf8(), c.account);
        EXPECT_EQ(dlg.IsDlgButtonChecked(CLoginDlg::IDC_REMEMBER) != 0, c.remember);
        // The auto-login box stays unticked whatever the entry holds; the empty-list test shows it
        // is also hidden.
        EXPECT_FALSE(dlg.IsDlgButtonChecked(CLoginDlg::IDC_AUTOLOGIN));
        EXPECT_EQ(Text(dlg.m_editPassword), c.password);
    }
}

TEST_F(LoginDlgTest, FirstEntryIsSelectedWithItsPassword)
{
    SetLogons({{"alice", 1, 0}, {"bob", 1, 0}});
    WritePassword("app/alice_Update.pwd", "pa55");
    CLoginDlg& dlg = Open();
    EXPECT_EQ(dlg.m_cmbAccount.GetCurSel(), 0);
    EXPECT_EQ(dlg.GetAccount().ToUtf8(), "alice");
    EXPECT_TRUE(dlg.IsDlgButtonChecked(CLoginDlg::IDC_REMEMBER));
    EXPECT_EQ(Text(dlg.m_editPassword), "pa55");
    // bob's file is missing: remembered, but the box stays empty.
    Choose(dlg, 1);
    EXPECT_TRUE(dlg.IsDlgButtonChecked(CLoginDlg::IDC_REMEMBER));
    EXPECT_EQ(Text(dlg.m_editPassword), "");
}

// The file sits at the temporary root, the very file that "app/" + "../evil" + "_Update.pwd" would
// reach; the account is still listed and selected, but its password box stays empty.
TEST_F(LoginDlgTest, AnAccountThatIsNoFileNameReadsNoPasswordFile)
{
    // "../evil" would name a file beside the program folder.
    SetLogons({{"../evil", 1, 0}});
    WritePassword("evil_Update.pwd", "stolen");
    CLoginDlg& dlg = Open();
    EXPECT_EQ(dlg.m_cmbAccount.GetCurSel(), 0);
    EXPECT_EQ(Text(dlg.m_editPassword), "");
}

TEST_F(LoginDlgTest, LoginTakesOrRefusesTheAccount)
{
    struct CASE {
        const char* name;
        const char* account;
        const char* password;
        bool remember;
        bool accepted;
    };
    // Every accepted login puts the typed account first, so the list has two entries in each
    // accepted case, "zed" included; an empty password is accepted.
    const CASE cases[] = {
        {"empty account", "", "pw", false, false},         {"the prompt itself", kPrompt, "pw", false, false},
        {"empty password", "alice", "", false, true},      {"remembered", "bob", "s3cret", true, true},
        {"already in the list", "zed", "pw", false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogons({{"zed", 0, 0}});
        theApp.m_bNewLogon = 0;
        CLoginDlg& dlg = Open();
        dlg.m_cmbAccount.SetWindowText(CString::FromUtf8(c.account));
        dlg.m_editPassword.SetWindowText(CString::FromUtf8(c.password));
        dlg.CheckDlgButton(CLoginDlg::IDC_REMEMBER, c.remember ? BST_CHECKED : BST_UNCHECKED);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_LOGIN, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.m_btnLogin.GetSafeHwnd()));
        PumpMessages();
        // The typed password reaches theApp in refused cases too, so this holds for every case.
        EXPECT_EQ(theApp.m_strPassword.ToUtf8(), c.password);
        // A refused login keeps the dialog open with the prompt in the account box, adds no logon
        // and leaves m_bNewLogon at 0.
        if (!c.accepted) {
            EXPECT_EQ(Text(dlg.m_cmbAccount), kPrompt);
            EXPECT_TRUE(dlg.IsWindowVisible());
            EXPECT_EQ(theApp.m_vecLogonInfo.size(), 1u);
            EXPECT_EQ(theApp.m_bNewLogon, 0);
            continue;
        }
        EXPECT_FALSE(dlg.IsWindowVisible());
        EXPECT_EQ(dlg.GetAccount().ToUtf8(), c.account);
        EXPECT_EQ(dlg.GetPassword().ToUtf8(), c.password);
        EXPECT_EQ(theApp.m_strAccount.ToUtf8(), c.account);
        ASSERT_EQ(theApp.m_vecLogonInfo.size(), 2u);
        EXPECT_EQ(theApp.m_vecLogonInfo[0].strAccount.ToUtf8(), c.account);
        EXPECT_EQ(theApp.m_vecLogonInfo[0].nRememberPwd, c.remember ? 1 : 0);
        EXPECT_EQ(theApp.m_bNewLogon, 1);
        // The block is built from the same password, and all 50 bytes must match, so equal
        // passwords must give equal blocks.
        char expected[50];
        theApp.EncryptPassword(c.password, expected);
        EXPECT_EQ(std::string(theApp.m_szEncryptedPwd, 50), std::string(expected, 50));
    }
}

// A typed account becomes a folder and a file name beside the program: only one plain name
// passes. A refused one gets a box of the login dialog, and nothing is kept, created or sent.
TEST_F(LoginDlgTest, TypedAccountsThatAreNoPlainNameAreRefused)
{
    struct CASE {
        const char* account;
        bool accepted;
    };
    // Dots inside a name pass ("a..b", "dotted.name"); ".", "..", either slash and control
    // characters are refused.
    const CASE cases[] = {
        {"../evil", false}, {"..", false},        {".", false},         {"a/b", false}, {"a\\b", false},
        {"/etc", false},    {"tab\tname", false}, {"new\nline", false}, {"a..b", true}, {"dotted.name", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.account);
        SetLogons({{"zed", 0, 0}});
        theApp.m_bNewLogon = 0;
        theApp.m_strAccount = u"before";
        // The block is zeroed so that anything a refused login writes into it shows in the final
        // comparison.
        std::memset(theApp.m_szEncryptedPwd, 0, sizeof theApp.m_szEncryptedPwd);
        // Counted before opening, so each case checks for exactly one new box, or none.
        const size_t nBoxes = m_boxes.Count();
        CLoginDlg& dlg = Open();
        dlg.m_cmbAccount.SetWindowText(CString::FromUtf8(c.account));
        dlg.m_editPassword.SetWindowText(u"pw");
        dlg.CheckDlgButton(CLoginDlg::IDC_REMEMBER, BST_CHECKED);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_LOGIN, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.m_btnLogin.GetSafeHwnd()));
        PumpMessages();
        if (c.accepted) {
            EXPECT_FALSE(dlg.IsWindowVisible());
            EXPECT_EQ(theApp.m_strAccount.ToUtf8(), c.account);
            EXPECT_EQ(m_boxes.Count(), nBoxes);
            continue;
        }
        EXPECT_TRUE(dlg.IsWindowVisible());
        ASSERT_EQ(m_boxes.Count(), nBoxes + 1);
        // The refusal box is owned by the login dialog itself.
        EXPECT_EQ(m_boxes.Last().hWndOwner, dlg.GetSafeHwnd());
        EXPECT_NE(m_boxes.Last().strText.Find(u"account name"), -1);
        EXPECT_EQ(m_boxes.Last().nType & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(theApp.m_strAccount, u"before");
        EXPECT_EQ(theApp.m_bNewLogon, 0);
        ASSERT_EQ(theApp.m_vecLogonInfo.size(), 1u);
        EXPECT_EQ(theApp.m_vecLogonInfo[0].strAccount, u"zed");
        EXPECT_EQ(std::string(theApp.m_szEncryptedPwd, 50), std::string(50, '\0'));
        EXPECT_TRUE(dlg.GetAccount().IsEmpty());
    }
    // Nothing was made beside the program or in the folder above it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Root()), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path("app")));
}

// The refusal is a text of the program like every other: looked up by its id, shown in the
// chosen language.
TEST_F(LoginDlgTest, TheRefusalOfAnAccountNameIsShownInTheChosenLanguage)
{
    SetLogons({{"zed", 0, 0}});
    CLoginDlg& dlg = Open();
    dlg.m_cmbAccount.SetWindowText(u"../evil");
    const size_t nBoxes = m_boxes.Count();
    {
        // The translation holds only inside this block, so it must still be in force while the
        // click is handled and the box text is looked up.
        vexa_app_test::CTranslatedTexts german({{"FF020000005C", "Dieser Kontoname geht nicht."}});
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_LOGIN, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.m_btnLogin.GetSafeHwnd()));
        PumpMessages();
    }
    ASSERT_EQ(m_boxes.Count(), nBoxes + 1);
    EXPECT_EQ(m_boxes.Last().strText, u"Dieser Kontoname geht nicht.");
}

// Return in the password box acts as the Login button: the dialog hides and the account is
// remembered first.
TEST_F(LoginDlgTest, EnterInThePasswordBoxLogsIn)
{
    CLoginDlg& dlg = Open();
    dlg.m_cmbAccount.SetWindowText(u"carol");
    dlg.m_editPassword.SetWindowText(u"pw");
    dlg.m_editPassword.SetFocus();
    SimulateKey(dlg.m_editPassword.GetSafeHwnd(), VK_RETURN, u'\r');
    PumpMessages();
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(dlg.GetAccount().ToUtf8(), "carol");
    ASSERT_FALSE(theApp.m_vecLogonInfo.empty());
    EXPECT_EQ(theApp.m_vecLogonInfo[0].strAccount.ToUtf8(), "carol");
}

TEST_F(LoginDlgTest, HiddenAutoLoginTicksTheRememberBox)
{
    CLoginDlg& dlg = Open();
    dlg.CheckDlgButton(CLoginDlg::IDC_AUTOLOGIN, BST_CHECKED);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_AUTOLOGIN, BN_CLICKED), 0);
    EXPECT_TRUE(dlg.IsDlgButtonChecked(CLoginDlg::IDC_REMEMBER));
}

// Each reply is a heap block whose length, terminator included, is passed as wParam; the test
// never frees it, so the dialog must. Only a "<GP>" reply carrying a web address opens anything,
// and every reply re-enables the window that was disabled before it.
TEST_F(LoginDlgTest, ReplyFramesAreFreedAndOnlyAWebAddressOpens)
{
    CRecordingLauncher launcher;
    CProcessLauncherOverride launcherOverride(&launcher);
    CLoginDlg& dlg = Open();
    struct CASE {
        const char* name;
        std::string payload;
        std::vector<std::string> opened;
    };
    const CASE cases[] = {
        {"web address", "<GP>http://127.0.0.1/forgot", {"http://127.0.0.1/forgot"}},
        {"not a web address", "<GP>/bin/sh", {}},
        {"other reply", "<XX>http://127.0.0.1/", {}},
        {"short", "<G", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        launcher.opened.clear();
        dlg.EnableWindow(FALSE);
        char* pBlock = new char[c.payload.size() + 1];
        std::memcpy(pBlock, c.payload.data(), c.payload.size());
        pBlock[c.payload.size()] = '\0';
        EXPECT_EQ(dlg.SendMessage(WM_SOCKET_DATA, c.payload.size() + 1, reinterpret_cast<LPARAM>(pBlock)), 0);
        EXPECT_EQ(launcher.opened, c.opened);
        EXPECT_TRUE(dlg.IsWindowEnabled());
    }
    // A null block of length zero is answered with -1.
    EXPECT_EQ(dlg.SendMessage(WM_SOCKET_DATA, 0, 0), -1);
}

// With no settings file, connecting writes one with the default host and port, then disables the
// dialog and its Login button while it waits.
TEST_F(LoginDlgTest, LinkWithoutSettingsFileWritesTheDefaultsAndReportsAFailedConnection)
{
    CLoginDlg& dlg = Open();
    ASSERT_FALSE(Exists(m_folder.Path("app/SvrInfo.txt")));
    // Marks a forget-password request as pending, which is what makes the failure below get
    // reported.
    dlg.m_bForgetPending = 1;
    dlg.ConnectToServer();
    EXPECT_TRUE(Exists(m_folder.Path("app/SvrInfo.txt")));
    CSvrInfo info(theApp.m_strAppPath + SVRINFO_FILE_NAME);
    EXPECT_EQ(info.GetSvrName().ToUtf8(), CString(SVRINFO_DEFAULT_HOST).ToUtf8());
    EXPECT_EQ(info.GetSvrPort(), SVRINFO_DEFAULT_PORT);
    EXPECT_FALSE(dlg.IsWindowEnabled());
    EXPECT_FALSE(dlg.m_btnLogin.IsWindowEnabled());

    // The worker gives up on the connection.
    dlg.m_socket.m_bAbort = 1;
    dlg.m_socket.Stop();
    dlg.SendMessage(WM_SOCKET_STATE, static_cast<WPARAM>(-1), 0);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText.ToUtf8(), kConnectFailed);
    EXPECT_EQ(m_boxes.Last().nType & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_TRUE(dlg.m_btnLogin.IsWindowEnabled());
    EXPECT_TRUE(dlg.m_cmbAccount.IsWindowEnabled());
    EXPECT_TRUE(dlg.m_editPassword.IsWindowEnabled());
    // A connection lost with nothing asked is no failure to report.
    dlg.SendMessage(WM_SOCKET_STATE, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(m_boxes.Count(), 1u);
}

TEST_F(LoginDlgTest, LinkClickAsksTheServerAndOpensItsAddress)
{
    using namespace vexa::test;
    // The fake server answers the forget-password request with a frame carrying the reset address;
    // the saved settings point the dialog at the server's loopback port.
    SCRIPT script;
    script.onForgetPassword = {SendFrame(ForgetPasswordReply("http://127.0.0.1/reset"))};
    CFakeUpdateServer server(script);
    const int nPort = server.Start();
    ASSERT_GT(nPort, 0) << server.LastError();
    CSvrInfo(theApp.m_strAppPath + SVRINFO_FILE_NAME)
        .Save(u"update.invalid", u"127.0.0.1", nPort, u"http://127.0.0.1/up/");
    CRecordingLauncher launcher;
    CProcessLauncherOverride launcherOverride(&launcher);

    CLoginDlg& dlg = Open();
    // The link rectangle is only set when the dialog is painted, and hover and click both hit-test
    // against it.
    PumpMessages();  // the first paint sizes the link
    ASSERT_GT(dlg.m_rcForgetLink.Width(), 0);
    SimulateMouse(dlg.GetSafeHwnd(), WM_MOUSEMOVE, dlg.m_rcForgetLink.CenterPoint());
    EXPECT_EQ(dlg.m_bForgetHover, 1);
    SimulateClick(dlg.GetSafeHwnd(), dlg.m_rcForgetLink.CenterPoint());
    // The click copies the download address from the settings file into theApp before the request
    // goes out.
    EXPECT_EQ(theApp.m_strDownloadUrl.ToUtf8(), "http://127.0.0.1/up/");
    // Messages are pumped for up to 15000 ms until the server's reply has opened the address.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !launcher.opened.empty(); }, 15000));
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"http://127.0.0.1/reset"});
    EXPECT_EQ(dlg.m_bForgetPending, 0);
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_EQ(m_boxes.Count(), 0u);
    // The worker is stopped and its last messages pumped before the server goes, so nothing
    // arrives after the test ends.
    dlg.m_socket.m_bAbort = 1;
    dlg.m_socket.Stop();
    PumpMessages();
    server.Stop();
}

TEST_F(LoginDlgTest, RenderedPicture)
{
    SetLogons({{"alice", 1, 0}});
    WritePassword("app/alice_Update.pwd", "pa55");
    CLoginDlg& dlg = Open();
    PumpMessages();
    // The picture is saved under the build folder for viewing; the checks below read pixels from
    // the window.
    const std::filesystem::path dir = std::filesystem::path(VEXA_BINARY_DIR) / "png";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SaveWindowPng(dlg.GetSafeHwnd(), CString::FromUtf8((dir / "logindlg.png").string())));
    const HWND hWnd = dlg.GetSafeHwnd();
    // The background picture: its frame at the client origin, its ground and its separator line
    // above the Login button.
    EXPECT_EQ(GetWindowPixel(hWnd, 0, 0), 0x00B4A096u);
    EXPECT_EQ(GetWindowPixel(hWnd, 30, 200), 0x00E3DFE0u);
    EXPECT_EQ(GetWindowPixel(hWnd, 20, 236), 0x00D2C3BEu);
    // Black label text, right-aligned in (0, 102)-(100, 116), and the black link before hover.
    auto count = [&](const CRect& rc, COLORREF clr) {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                n += GetWindowPixel(hWnd, x, y) == clr ? 1 : 0;
        return n;
    };
    // Black pixels in the right part of the label cell and none in its left end show the text is
    // right-aligned.
    EXPECT_GT(count(CRect(50, 102, 100, 116), 0x00000000u), 0);
    EXPECT_EQ(count(CRect(0, 102, 20, 116), 0x00000000u), 0);
    const CRect rcLink = dlg.m_rcForgetLink;
    EXPECT_GT(count(rcLink, 0x00000000u), 0);
    // A COLORREF is 0x00BBGGRR, so 0x00FF0000 is pure blue, which must not appear before the
    // hover.
    EXPECT_EQ(count(rcLink, 0x00FF0000u), 0);
    // Hovered, the link turns blue.
    SimulateMouse(hWnd, WM_MOUSEMOVE, rcLink.CenterPoint());
    PumpMessages();
    EXPECT_GT(count(rcLink, 0x00FF0000u), 0);
}
