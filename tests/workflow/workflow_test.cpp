// The whole program driven end to end, headless: the application's start-up with its login
// dialog, splash, main dialog, pages and update engine, against the fake update server and the
// download server on loopback, with a card folder served by the test drive provider.
//
// Each test runs the start-up (InitInstance) once or more. A driver window's timer, dispatched
// inside every modal loop of the program, plays the user: each step waits for its moment, acts
// and checks what it can see on the card, in the program folder and on screen (a picture per
// step in the build's png folder).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../app/app_ui_teardown.h"
#include "app/logindlg.h"
#include "app/svrinfo.h"
#include "app/welcomedlg.h"
#include "engine/updatemanger.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "pages/selectsndlg.h"
#include "platform/core/drives.h"
#include "platform/core/process.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/fake_http_server.h"
#include "support/fake_update_server.h"
#include "support/loopback.h"
#include "support/package_builder.h"
#include "support/window_layer_test.h"
#include "workflow_fixture.h"

using namespace vexa::test;
namespace fs = std::filesystem;
using namespace workflow_test;

namespace {

// The end-to-end steps (not the update server's script steps).
using workflow_test::STEP;

constexpr UINT WM_SOFTWARE_CHANGED_TEST = 0x7F0;
const char kSerial1[] = "986890000001";
const char kSerial2[] = "986890000002";
enum { COL_NAME = 0, COL_VERSION = 1, COL_STATUS = 2, COL_OPERATION = 3 };

// The sibling program's window: records what the exit posts to it.
class CSiblingWnd : public CWnd {
public:
    std::vector<WPARAM> received;
    LRESULT OnSoftwareChanged(WPARAM wParam, LPARAM)
    {
        received.push_back(wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSiblingWnd, CWnd)
    ON_MESSAGE(WM_SOFTWARE_CHANGED_TEST, OnSoftwareChanged)
END_MESSAGE_MAP()

class CRecordingLauncher : public IProcessLauncher {
public:
    BOOL Spawn(const CString& strPath) override
    {
        spawned.push_back(strPath.ToUtf8());
        return TRUE;
    }
    BOOL Open(const CString&) override { return TRUE; }
    std::vector<std::string> spawned;
};

// The files below a folder, for failure messages.
std::string Tree(const std::string& root)
{
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out += it->path().string().substr(root.size()) + "\n";
    return out;
}

std::string Today()
{
    char buf[16];
    const time_t now = time(nullptr);
    struct tm tmNow;
    localtime_r(&now, &tmNow);
    strftime(buf, sizeof buf, "%y-%m-%d", &tmNow);
    return buf;
}

class WorkflowTest : public WorkflowFixture {
protected:
    void SetUp() override
    {
        WorkflowFixture::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(VEXA_BINARY_DIR "/png");
    }

    // --- The world ------------------------------------------------------------------------------

    // A package that installs that software folder; served at /upfile/<file>.
    void Publish(const std::string& file, const std::string& folder, const std::string& name,
                 const std::string& version, size_t nPayload = 1000)
    {
        CPackageBuilder pkg;
        pkg.AddFile("Scan/" + folder + "/Car.bmp", "BM")
            .AddFile("Scan/" + folder + "/" + m_lang + ".cfg", name + "\r\n")
            .AddFile("Scan/" + folder + "/Version.txt", version + "\r\n")
            .AddFile("Scan/" + folder + "/data.bin", PackagePayload(nPayload), true);
        const std::string path = m_dir + "/" + file;
        ASSERT_TRUE(pkg.Write(path));
        m_http.AddFile("/upfile/" + file, vexa_test::ReadBytes(path));
    }
    // The server sends the file in pieces with a pause between them.
    void Throttle(const std::string& file, size_t nChunk, int nDelayMs)
    {
        HTTP_FAULT slow;
        slow.mode = HttpFault::Throttle;
        slow.chunkBytes = nChunk;
        slow.delayMs = nDelayMs;
        m_http.SetFault("/upfile/" + file, slow);
    }
    static SOFT_ITEM Item(const std::string& name, const std::string& file, const std::string& version,
                          const std::string& date)
    {
        auto wide = [](const std::string& s) { return std::u16string(CString::FromUtf8(s).GetString()); };
        return SOFT_ITEM{wide(name), wide(file), wide(version), wide(date), std::u16string(u"notes")};
    }
    // An account whose login answers after a moment (the splash shows meanwhile).
    void SetAccount(const std::string& name, const std::string& password, const std::vector<SERIAL_LANGUAGES>& serials,
                    const std::vector<SOFT_ITEM>& items)
    {
        ACCOUNT account;
        account.name = name;
        account.password = password;
        account.onLogin = {Pause(300), SendFrame(LoginReply(serials))};
        account.onGetSoft = {SendFrame(SoftListReply(items))};
        SCRIPT script = m_server.GetScript();
        script.accounts.push_back(account);
        m_server.SetScript(script);
    }
    // The account remembered by an earlier run, with its password file.
    void RememberAccount(const std::string& name, const std::string& password)
    {
        theApp.m_vecLogonInfo.emplace_back(CString::FromUtf8(name), 1, 0);
        char block[50];
        ASSERT_TRUE(theApp.EncryptPassword(password, block));
        vexa_test::WriteBytes(m_app + name + "_Update.pwd", std::string(block, sizeof block));
        ASSERT_TRUE(theApp.WriteConfigFile(theApp.m_strConfigFileName));
        theApp.m_vecLogonInfo.clear();
    }

    // --- The program's windows ------------------------------------------------------------------

    static CSelectSNDlg* Chooser()
    {
        const HWND hWnd = ::FindWindow(nullptr, u"Select S/N and language");
        auto* pDlg = hWnd ? dynamic_cast<CSelectSNDlg*>(AfxWndFromHandle(hWnd)) : nullptr;
        return pDlg && pDlg->IsWindowVisible() ? pDlg : nullptr;
    }
    // The row of a name in the update list, or -1.
    static int Row(const std::string& name)
    {
        for (int r = 0; r < UpdateList().GetItemCount(); ++r)
            if (Cell(UpdateList(), r, COL_NAME) == name)
                return r;
        return -1;
    }
    static std::string Status(const std::string& name)
    {
        const int r = Row(name);
        return r < 0 ? std::string() : Cell(UpdateList(), r, COL_STATUS);
    }
    static void Picture(CWnd* pWnd, const std::string& name)
    {
        // By its handle: the program may close the window while the screen catches up (the
        // splash goes as soon as the login is answered), and then there is nothing to show.
        const HWND hWnd = pWnd->GetSafeHwnd();
        PumpMessages();
        if (!IsWindow(hWnd))
            return;
        EXPECT_TRUE(SaveWindowPng(hWnd, CString::FromUtf8(VEXA_BINARY_DIR "/png/workflow_" + name + ".png"))) << name;
    }
    static void ChooseTab(int nTab)
    {
        Main()->m_tabCtrl.SetCurSel(nTab);
        LRESULT result = 0;
        Main()->OnSelchangeTab(nullptr, &result);
        PumpMessages();
    }
    // Types the account and password and presses Login.
    static void LogIn(const std::string& account, const std::string& password)
    {
        CLoginDlg* pDlg = Login();
        if (!account.empty()) {
            pDlg->m_cmbAccount.SetWindowText(CString::FromUtf8(account));
            pDlg->m_editPassword.SetWindowText(CString::FromUtf8(password));
        }
        Picture(pDlg, "login_" + (account.empty() ? std::string("remembered") : account));
        CRect rc;
        pDlg->m_btnLogin.GetClientRect(&rc);
        SimulateClick(pDlg->m_btnLogin.GetSafeHwnd(), rc.CenterPoint());
    }
    // Runs the program's start-up with the driver playing the script; TRUE when every step ran
    // and the start-up returned.
    bool RunProgram(std::vector<STEP> script, int nTimeoutMs = 40000)
    {
        CDriverWnd driver;
        EXPECT_TRUE(driver.CreateEx(0, nullptr, u"driver", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
        size_t nNext = 0;
        bool bTimedOut = false;
        std::set<HWND> ended;
        const auto start = std::chrono::steady_clock::now();
        driver.tick = [&] {
            // Once given up, no step is looked at again: the program's windows are going, and a
            // step's test would reach into them.
            if (bTimedOut) {
                GiveUp(ended);
                return;
            }
            if (nNext < script.size() && script[nNext].name != m_strBrokenStep && script[nNext].ready()) {
                SCOPED_TRACE(script[nNext].name);
                script[nNext++].act();
                return;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(nTimeoutMs)) {
                bTimedOut = true;
                ADD_FAILURE() << "step not reached: " << (nNext < script.size() ? script[nNext].name : "end");
                GiveUp(ended);
            }
        };
        RunStartUp(driver);
        return nNext == script.size() && !bTimedOut;
    }
    // Ends whatever runs, so a failed test does not hang: each window of the program is asked
    // once, and windows that come later (a login dialog not up yet) on a later call.
    static void GiveUp(std::set<HWND>& ended)
    {
        auto once = [&](CWnd* pWnd) { return pWnd && pWnd->GetSafeHwnd() && ended.insert(pWnd->GetSafeHwnd()).second; };
        if (CSelectSNDlg* pChooser = Chooser(); once(pChooser))
            pChooser->EndDialog(IDOK);
        if (CLoginDlg* pLogin = Login(); once(pLogin))
            pLogin->EndDialog(IDCANCEL);
        if (CNetWorkVexa_UpdateDlg* pMain = Main(); once(pMain)) {
            pMain->m_bAskExit = 0;
            pMain->PostMessage(WM_CLOSE);
        }
    }

    // A step named by VEXA_BROKEN_STEP is never ready: shows how a run that cannot go on fails.
    const std::string m_strBrokenStep = getenv("VEXA_BROKEN_STEP") ? getenv("VEXA_BROKEN_STEP") : "";
};

}  // namespace

// Log in with the remembered account (one serial number): the splash, then the main window. The
// sibling program hears that nothing changed.
TEST_F(WorkflowTest, LoginWithTheRememberedAccount)
{
    RememberAccount("tester", "s3cret");
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}}, {Item("Car A", "a.zip", "V2.00", "2021-01-01")});
    CSiblingWnd sibling;
    ASSERT_TRUE(sibling.CreateEx(0, nullptr, u"OrvaneZento", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));

    bool bSplashSeen = false;
    ASSERT_TRUE(RunProgram({
        {"login dialog with the remembered account", [] { return Login() != nullptr; },
         [] {
             CString account, password;
             Login()->m_cmbAccount.GetWindowText(account);
             Login()->m_editPassword.GetWindowText(password);
             EXPECT_EQ(account, u"tester");
             EXPECT_EQ(password, u"s3cret");
             LogIn("", "");
         }},
        {"splash while the login is answered", [] { return theApp.m_pWelcomeDlg != nullptr; },
         [&] {
             bSplashSeen = true;
             Picture(theApp.m_pWelcomeDlg, "splash");
         }},
        {"main window with the list", [] { return ListShown() && UpdateList().GetItemCount() == 1; },
         [&] {
             CString title;
             Main()->GetWindowText(title);
             EXPECT_EQ(title.ToUtf8(), std::string("Vexa RI Zedu V4.00  (S/N:") + kSerial1 + ")");
             CRect rc;
             Main()->GetWindowRect(&rc);
             EXPECT_EQ(rc.Size(), CSize(800, 480));
             Picture(Main(), "main_window");
             PressExit();
         }},
    }));
    EXPECT_TRUE(bSplashSeen);
    EXPECT_EQ(m_boxes.Last().strText, u"Do you want to exit the program?");
    const std::vector<RECEIVED_FRAME> frames = m_server.Received();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[1].account, "tester");
    EXPECT_EQ(frames[1].loginResult, LOGIN_RESULT::ACCEPTED);
    PumpMessages();
    EXPECT_EQ(sibling.received, std::vector<WPARAM>{0});
    sibling.DestroyWindow();
}

// Log in with a new account that has two serial numbers: the chooser opens and its choice is the
// serial asked for; the new account is remembered before the earlier one.
TEST_F(WorkflowTest, LoginWithANewAccountThroughTheSerialChooser)
{
    RememberAccount("tester", "s3cret");
    SetAccount("alice", "pw2", {{kSerial1, {m_lang}}, {kSerial2, {m_lang}}}, {});
    ASSERT_TRUE(RunProgram({
        {"login dialog", [] { return Login() != nullptr; }, [] { LogIn("alice", "pw2"); }},
        {"chooser with both serial numbers", [] { return Chooser() != nullptr; },
         [] {
             CSelectSNDlg* pChooser = Chooser();
             EXPECT_EQ(pChooser->m_cmbSN.GetCount(), 2);
             pChooser->m_cmbSN.SetCurSel(1);
             pChooser->OnSelchangeComboSN();
             Picture(pChooser, "chooser");
             CRect rc;
             pChooser->m_btnOK.GetClientRect(&rc);
             SimulateClick(pChooser->m_btnOK.GetSafeHwnd(), rc.CenterPoint());
         }},
        {"empty list for the second serial", [] { return ListShown(); },
         [&] {
             EXPECT_EQ(theApp.m_strCurrentSN.ToUtf8(), kSerial2);
             Picture(Main(), "main_window_no_updates");
             PressExit();
         }},
    }));
    bool bAsked = false;
    for (const RECEIVED_FRAME& f : m_server.Received()) {
        if (f.tag == "<GET_SOFT>") {
            bAsked = true;
            EXPECT_EQ(f.serial, kSerial2);
        }
    }
    EXPECT_TRUE(bAsked);
    // Both accounts are remembered, the newest first.
    const std::string ini = vexa_test::ReadBytes(m_app + "Update.ini");
    EXPECT_NE(ini.find("alice"), std::string::npos);
    EXPECT_LT(ini.find("alice"), ini.find("tester"));
}

// The offers against the card, Install Selected with progress, the install dates, the
// installed-software page and both ways to uninstall. The sibling program hears of the change.
TEST_F(WorkflowTest, OffersInstallAndUninstall)
{
    PutOnCard("CarB", "Car B", "V1.00");
    PutOnCard("CarC", "Car C", "V3.00");
    Publish("a2.zip", "CarA", "Car A", "V2.00", 300000);
    Publish("b12.zip", "CarB", "Car B", "V1.20");
    // About a second of download, so the status shows a percentage however busy the machine is.
    Throttle("a2.zip", 32768, 100);
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}},
               {Item("Car A", "a2.zip", "V2.00", "2021-03-01"), Item("Car A", "a15.zip", "V1.50", "2021-02-01"),
                Item("Car B", "b12.zip", "V1.20", "2021-01-02"), Item("Car B", "b11.zip", "V1.10", "2021-01-01"),
                Item("Car C", "c3.zip", "V3.00", "2020-01-01")});
    CSiblingWnd sibling;
    ASSERT_TRUE(sibling.CreateEx(0, nullptr, u"OrvaneZento", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    // A click on the version cell opens its editor; a key chooses the next or the previous entry.
    auto choose = [](const std::string& name, UINT nKey) {
        CRect rc;
        UpdateList().GetSubItemRect(Row(name), COL_VERSION, LVIR_LABEL, rc);
        SimulateClick(UpdateList().GetSafeHwnd(), rc.CenterPoint());
        PumpMessages();
        CMyCombox& combo = UpdateList().GetEditor()->combo;
        combo.SetFocus();
        SimulateKey(combo.GetSafeHwnd(), nKey);
        PumpMessages();
    };
    std::set<std::string> seen;
    ASSERT_TRUE(RunProgram({
        {"login", [] { return Login() != nullptr; }, [] { LogIn("tester", "s3cret"); }},
        {"the offers against the card, sized by the size query",
         [] {
             return ListShown() && UpdateList().GetItemCount() == 2 && Cell(UpdateList(), Row("Car A"), 4) == "0.29";
         },
         [&] {
             EXPECT_EQ(Status("Car A"), "Need To Install");
             EXPECT_EQ(Status("Car B"), "Need to update");
             EXPECT_EQ(Row("Car C"), -1);
             EXPECT_EQ(Cell(UpdateList(), Row("Car B"), COL_VERSION), "V1.20");
             choose("Car B", VK_DOWN);
             EXPECT_EQ(Status("Car B"), "Need To Update");
             EXPECT_EQ(Cell(UpdateList(), Row("Car B"), COL_VERSION), "V1.10");
             choose("Car B", VK_UP);
             Picture(Main(), "update_list");
             Main()->m_chkSelectAll.SetCheck(1);
             Main()->OnBnClickedCheckSelectAll();
             CRect rc;
             Main()->m_btnInstall.GetClientRect(&rc);
             SimulateClick(Main()->m_btnInstall.GetSafeHwnd(), rc.CenterPoint());
         }},
        {"downloads with percentages, then installs",
         [&] {
             seen.insert(Status("Car A"));
             return Status("Car A") == "Installed" && Status("Car B") == "Installed" && Idle();
         },
         [&] {
             bool bPercent = false;
             for (const std::string& s : seen)
                 bPercent |= s.rfind("Downloading...", 0) == 0 && s != "Downloading...0%" && s != "Downloading...100%";
             EXPECT_TRUE(bPercent) << "no download percentage seen";
             EXPECT_EQ(vexa_test::ReadBytes(m_card + "Scan/CarA/Version.txt"), "V2.00\r\n");
             EXPECT_EQ(vexa_test::ReadBytes(m_card + "Scan/CarB/Version.txt"), "V1.20\r\n");
             const std::string dates = vexa_test::ReadBytes(m_card + "Scan/UpdateTime.txt");
             EXPECT_NE(dates.find("Car A|" + Today()), std::string::npos) << dates;
             EXPECT_NE(dates.find("Car B|" + Today()), std::string::npos) << dates;
             EXPECT_TRUE(Updates().m_mapInstallDate.empty());
             // The idle panel again, "Update completed" in black in its upper half, above the note.
             const HWND hPage = Updates().GetSafeHwnd();
             EXPECT_EQ(GetWindowPixel(hPage, 10, 2), 0x000198FDu);
             int nBlack = 0;
             for (int y = 3; y < 36; ++y)
                 for (int x = 21; x < 669; ++x)
                     nBlack += GetWindowPixel(hPage, x, y) == 0x00000000u ? 1 : 0;
             EXPECT_GT(nBlack, 0) << "no \"Update completed\"";
             choose("Car A", VK_DOWN);
             EXPECT_EQ(Status("Car A"), "Later Version");
             Picture(Main(), "update_completed");
         }},
        {"installed software with its dates", [] { return true; },
         [&] {
             ChooseTab(1);
             CMyListCtrl2& list = InstalledList();
             ASSERT_EQ(list.GetItemCount(), 3) << Tree(m_card);
             for (int r = 0; r < 3; ++r) {
                 const std::string name = Cell(list, r, 1);
                 EXPECT_EQ(Cell(list, r, 4), name == "Car C" ? "" : Today()) << name;
             }
             Picture(Main(), "installed_software");
             // Car C alone, by its own button.
             int nCarC = -1;
             for (int r = 0; r < 3; ++r)
                 nCarC = Cell(list, r, 1) == "Car C" ? r : nCarC;
             m_boxes.QueueAnswer(IDYES);
             Installed().SendMessage(WM_LISTCTRL_BUTTONCLICK, nCarC, 5);
             EXPECT_EQ(m_boxes.Last().strText, u"Are you sure to uninstall Car C?");
             EXPECT_FALSE(fs::exists(m_card + "Scan/CarC"));
             ASSERT_EQ(list.GetItemCount(), 2);
             // Car A by its check mark and Delete.
             const int nCarA = Cell(list, 0, 1) == "Car A" ? 0 : 1;
             list.SetRowCheck(nCarA, TRUE);
             Installed().SendMessage(WM_LISTCTRL_ROWCHECK, nCarA, TRUE);
             EXPECT_TRUE(Main()->m_btnDelete.IsWindowEnabled());
             m_boxes.QueueAnswer(IDYES);
             CRect rc;
             Main()->m_btnDelete.GetClientRect(&rc);
             SimulateClick(Main()->m_btnDelete.GetSafeHwnd(), rc.CenterPoint());
             EXPECT_EQ(m_boxes.Last().strText, u"Are you sure to uninstall the program(s)?");
             EXPECT_FALSE(fs::exists(m_card + "Scan/CarA"));
             EXPECT_TRUE(fs::exists(m_card + "Scan/CarB/Version.txt"));
             ASSERT_EQ(list.GetItemCount(), 1);
             EXPECT_EQ(Cell(list, 0, 1), "Car B");
             Picture(Main(), "uninstalled");
             // The update list offers Car A again.
             ChooseTab(0);
             EXPECT_EQ(Status("Car A"), "Need To Install");
             PressExit();
         }},
    }));
    PumpMessages();
    EXPECT_EQ(sibling.received, std::vector<WPARAM>{1});
    sibling.DestroyWindow();
}

// A download that the server breaks off is resumed from the partial file's length; a paused
// download goes on when its row is queued again.
TEST_F(WorkflowTest, BrokenDownloadResumesAndPauseResumes)
{
    Publish("a2.zip", "CarA", "Car A", "V2.00", 200000);
    Publish("b2.zip", "CarB", "Car B", "V2.00", 300000);
    Throttle("b2.zip", 16384, 50);
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}},
               {Item("Car A", "a2.zip", "V2.00", "2021-03-01"), Item("Car B", "b2.zip", "V2.00", "2021-02-01")});
    size_t nBefore = 0;
    auto clickOperation = [](const std::string& name) {
        Updates().SendMessage(WM_LISTCTRL_BUTTONCLICK, Row(name), COL_OPERATION);
    };
    ASSERT_TRUE(RunProgram(
        {
            {"login", [] { return Login() != nullptr; }, [] { LogIn("tester", "s3cret"); }},
            {"list, sized",
             [] { return ListShown() && UpdateList().GetItemCount() == 2 && Cell(UpdateList(), 0, 4) != "0.00"; },
             [&] {
                 // The size is known, so the download is the next request; the server breaks it off.
                 HTTP_FAULT drop;
                 drop.mode = HttpFault::DropMidBody;
                 drop.afterBytes = 50000;
                 drop.times = 1;
                 m_http.SetFault("/upfile/a2.zip", drop);
                 nBefore = m_http.RequestCount();
                 clickOperation("Car A");
             }},
            {"broken download resumed and installed", [] { return Status("Car A") == "Installed"; },
             [&] {
                 std::vector<long long> starts;
                 const std::vector<HTTP_LOGGED_REQUEST> requests = m_http.Requests();
                 for (size_t i = nBefore; i < requests.size(); ++i)
                     if (requests[i].target == "/upfile/a2.zip")
                         starts.push_back(requests[i].rangeStart);
                 ASSERT_GE(starts.size(), 2u);
                 EXPECT_EQ(starts.front(), 0);
                 EXPECT_EQ(starts.back(), 50000);
                 EXPECT_EQ(vexa_test::ReadBytes(m_card + "Scan/CarA/Version.txt"), "V2.00\r\n");
                 UpdateList().SetRowCheck(Row("Car B"), TRUE);
                 UpdateList().SetCellCheck(Row("Car B"), COL_NAME, TRUE);
                 Main()->OnBnClickedButtonInstall();
             }},
            {"downloading",
             [] { return Status("Car B").rfind("Downloading...", 0) == 0 && Status("Car B") != "Downloading...0%"; },
             [] {
                 Picture(Main(), "downloading");
                 Main()->OnBnClickedButtonPause();
             }},
            {"paused", [] { return Status("Car B") == "Paused"; },
             [&] {
                 EXPECT_FALSE(fs::exists(m_card + "Scan/CarB"));
                 Picture(Main(), "paused");
                 clickOperation("Car B");
             }},
            {"resumed and installed", [] { return Status("Car B") == "Installed" && Idle(); },
             [&] {
                 EXPECT_EQ(vexa_test::ReadBytes(m_card + "Scan/CarB/Version.txt"), "V2.00\r\n");
                 PressExit();
             }},
        },
        60000));
}

// A newer version of this program is staged in "Update Files" and the main window closes by
// itself; the next start launches the staged program once, and the start after that does not.
TEST_F(WorkflowTest, OwnNewVersionIsStagedAndLaunchedOnce)
{
    m_http.AddFile("/upfile/manager_pc.zip", "#!/bin/sh\nexit 0\n");
    // Slow enough for the driver to see the window before the staged install closes it.
    Throttle("manager_pc.zip", 4, 150);
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}},
               {Item("Vexa RI Zedu PC", "manager_pc.zip", "V5.00", "2021")});
    ASSERT_TRUE(RunProgram({
        {"login", [] { return Login() != nullptr; }, [] { LogIn("tester", "s3cret"); }},
        {"queued at once, the windows disabled", [] { return ListShown() && UpdateList().GetItemCount() == 1; },
         [] {
             EXPECT_FALSE(Main()->IsWindowEnabled());
             EXPECT_FALSE(Updates().IsWindowEnabled());
             Picture(Main(), "own_version");
         }},
    }));
    // The program closed its window without asking.
    for (const MESSAGEBOXINFO& box : m_boxes.Boxes())
        EXPECT_NE(box.strText, u"Do you want to exit the program?");
    EXPECT_EQ(m_boxes.Last().strText, u"Please rerun Vexa Update to finish the updating!");
    const std::string staged = m_app + "Update Files/manager_pc.exe";
    EXPECT_EQ(vexa_test::ReadBytes(staged), "#!/bin/sh\nexit 0\n");
    struct stat st {};
    ASSERT_EQ(stat(staged.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(ReadIniValue(u"MANVERSION", u"Version", u"", GetAppDir() + u"Update Files/Version.txt"), u"V5.00");

    CRecordingLauncher launcher;
    CProcessLauncherOverride use(&launcher);
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(launcher.spawned, std::vector<std::string>{staged});
    EXPECT_EQ(Login(), nullptr);
    // Started once: the next start takes it as failed and runs the login again.
    ASSERT_TRUE(RunProgram({{"login again", [] { return Login() != nullptr; }, [] { Login()->EndDialog(IDCANCEL); }}}));
    EXPECT_EQ(launcher.spawned.size(), 1u);
}

// A card that arrives while the program runs becomes the card: both pages follow it.
TEST_F(WorkflowTest, CardArrivesWhileTheProgramRuns)
{
    PutOnCard("CarB", "Car B", "V1.00");
    m_drives.SetDrives({});
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}}, {Item("Car B", "b2.zip", "V2.00", "2021")});
    ASSERT_TRUE(RunProgram({
        {"login", [] { return Login() != nullptr; }, [] { LogIn("tester", "s3cret"); }},
        {"no card", [] { return ListShown() && UpdateList().GetItemCount() == 1; },
         [&] {
             EXPECT_TRUE(theApp.m_strCardPath.IsEmpty());
             EXPECT_EQ(Status("Car B"), "Need To Install");
             m_drives.AddDrive(CardRoot());
         }},
        {"card arrived", [&] { return theApp.m_strCardPath == CardRoot() && Status("Car B") == "Need to update"; },
         [&] {
             EXPECT_EQ(InstalledList().GetItemCount(), 1);
             CString space;
             Main()->m_stcDiskSpace.GetWindowText(space);
             EXPECT_EQ(space.Left(6), u"Total:");
             Picture(Main(), "card_arrived");
             PressExit();
         }},
    }));
}

// A step that never comes fails the test with its name; the program's windows and loops end
// and the program runs again in the same process.
TEST_F(WorkflowTest, AStepNeverReachedFailsCleanlyAndTheProgramRunsAgain)
{
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}}, {Item("Car A", "a.zip", "V2.00", "2021")});
    bool bFinished = true;
    EXPECT_NONFATAL_FAILURE(
        bFinished = RunProgram(
            {
                {"login", [] { return Login() != nullptr; }, [] { LogIn("tester", "s3cret"); }},
                {"main window with the list", [] { return ListShown() && UpdateList().GetItemCount() == 1; }, [] {}},
                // Tested against the pages, as most steps are, until the run is given up.
                {"a step that never comes", [] { return UpdateList().GetItemCount() > 1; }, [] {}},
            },
            10000),
        "step not reached");
    EXPECT_FALSE(bFinished);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(theApp.m_pWelcomeDlg, nullptr);
    EXPECT_EQ(Login(), nullptr);
    ASSERT_TRUE(RunProgram({{"login again", [] { return Login() != nullptr; }, [] { Login()->EndDialog(IDCANCEL); }}}));
}

// Runs last: the card goes away while a package is on the way, after another one of the same
// run was installed, and comes back. The install fails and writes nothing where the card was,
// the panel does not call the run completed; on the card put back it installs.
TEST_F(WorkflowTest, CardRemovedDuringAnInstallAndPutBack)
{
    Publish("a2.zip", "CarA", "Car A", "V2.00");
    Publish("b2.zip", "CarB", "Car B", "V2.00", 600000);
    // Slow enough (about 4 s) that Car A is installed while Car B still comes, however busy the
    // machine is.
    Throttle("b2.zip", 16384, 100);
    SetAccount("tester", "s3cret", {{kSerial1, {m_lang}}},
               {Item("Car A", "a2.zip", "V2.00", "2021"), Item("Car B", "b2.zip", "V2.00", "2021")});
    const std::string away = m_dir + "/card_away";
    ASSERT_TRUE(RunProgram(
        {
            {"login", [] { return Login() != nullptr; }, [] { LogIn("tester", "s3cret"); }},
            {"list", [] { return ListShown() && UpdateList().GetItemCount() == 2; },
             [] {
                 Main()->m_chkSelectAll.SetCheck(1);
                 Main()->OnBnClickedCheckSelectAll();
                 Main()->OnBnClickedButtonInstall();
             }},
            // The card goes after Car A was installed, while Car B downloads; its install then starts
            // without it.
            {"Car A installed, Car B under way",
             [] {
                 return Status("Car A") == "Installed" && Status("Car B").rfind("Downloading...", 0) == 0 &&
                     Status("Car B") != "Downloading...0%";
             },
             [&] {
                 fs::rename(m_card, away);
                 m_drives.RemoveDrive(CardRoot());
             }},
            {"install ended", [] { return Idle() && Status("Car B") != "Waiting For Install"; },
             [&] {
                 EXPECT_FALSE(fs::exists(m_card)) << "written outside the card:\n" << Tree(m_card);
                 EXPECT_EQ(Status("Car B"), "Install Failed");
                 EXPECT_EQ(Updates().m_strPanelTitle, u"Install Failed") << "the run is no completed update";
                 Picture(Main(), "card_removed");
                 fs::rename(away, m_card);
                 m_drives.AddDrive(CardRoot());
             }},
            {"card back", [&] { return theApp.m_strCardPath == CardRoot(); },
             [] { Updates().SendMessage(WM_LISTCTRL_BUTTONCLICK, Row("Car B"), COL_OPERATION); }},
            {"installed on the card put back", [] { return Status("Car B") == "Installed" && Idle(); },
             [&] {
                 EXPECT_EQ(vexa_test::ReadBytes(m_card + "Scan/CarB/Version.txt"), "V2.00\r\n");
                 EXPECT_EQ(vexa_test::ReadBytes(m_card + "Scan/CarA/Version.txt"), "V2.00\r\n");
                 EXPECT_EQ(Updates().m_strPanelTitle, u"Update completed");
                 PressExit();
             }},
        },
        60000));
}
