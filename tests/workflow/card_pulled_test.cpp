// The whole program with a card pulled in the middle of an update and put back: the failed
// install reaches the card's records when the same card is back, and after a restart neither
// page takes the update for installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/logindlg.h"
#include "app/svrinfo.h"
#include "engine/updatemanger.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/drives.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/fake_http_server.h"
#include "support/fake_update_server.h"
#include "support/loopback.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/window_layer_test.h"
#include "workflow_fixture.h"

using namespace vexa::test;
namespace fs = std::filesystem;
using namespace workflow_test;

namespace {

// The end-to-end steps (not the update server's script steps).
using workflow_test::STEP;

// The serial in the fake server's login reply, which lists the test's language for it and nothing
// else.
const char kSerial[] = "986890000001";
// Columns of the update list: the software's name and its state (for example "Downloading...37%"
// or "Install Failed").
enum { COL_NAME = 0, COL_STATUS = 2 };

// Adds to the shared fixture a slowly served package, a scripted account and readers of the two
// lists; each run of the program goes through RunProgram.
class CardPulledTest : public WorkflowFixture {
protected:
    // A package of the software folder, served slowly enough to pull the card while it comes.
    void PublishSlowly(const std::string& file, const std::string& folder, const std::string& name,
                       const std::string& version)
    {
        // The same folder layout that PutOnCard writes, so the installed folder looks like one the
        // scan reads, with a 600000-byte data file to make the download long.
        CPackageBuilder pkg;
        pkg.AddFile("Scan/" + folder + "/Car.bmp", "BM")
            .AddFile("Scan/" + folder + "/" + m_lang + ".cfg", name + "\r\n")
            .AddFile("Scan/" + folder + "/Version.txt", version + "\r\n")
            .AddFile("Scan/" + folder + "/data.bin", PackagePayload(600000), true);
        const std::string path = m_dir + "/" + file;
        ASSERT_TRUE(pkg.Write(path));
        // Served under "/upfile/", the base that SetUp saved in the server info as the download
        // address.
        m_http.AddFile("/upfile/" + file, vexa_test::ReadBytes(path));
        // Each 16384-byte chunk comes 30 ms after the one before, so a 600000-byte body needs
        // about 37 chunks and over a second, which leaves time to pull the card.
        HTTP_FAULT slow;
        slow.mode = HttpFault::Throttle;
        slow.chunkBytes = 16384;
        slow.delayMs = 30;
        m_http.SetFault("/upfile/" + file, slow);
    }
    // Copies the server's script and adds one account to it, so accounts already scripted stay.
    // Login answers with kSerial and the test's language, and the software request answers with
    // items.
    void SetAccount(const std::vector<SOFT_ITEM>& items)
    {
        ACCOUNT account;
        account.name = "tester";
        account.password = "s3cret";
        account.onLogin = {SendFrame(LoginReply({{kSerial, {m_lang}}}))};
        account.onGetSoft = {SendFrame(SoftListReply(items))};
        SCRIPT script = m_server.GetScript();
        script.accounts.push_back(account);
        m_server.SetScript(script);
    }

    // The first row whose name matches wins; an empty string means no row, and the ready checks
    // compare against that.
    static std::string Status(const std::string& name)
    {
        for (int r = 0; r < UpdateList().GetItemCount(); ++r)
            if (Cell(UpdateList(), r, COL_NAME) == name)
                return Cell(UpdateList(), r, COL_STATUS);
        return std::string();
    }
    // Version and state of a software on the installed-software page ("" when not listed).
    static std::string InstalledState(const std::string& name)
    {
        // Column 1 holds the name, and columns 2 and 3 give, for example, "V1.00 Install Failed".
        for (int r = 0; r < InstalledList().GetItemCount(); ++r)
            if (Cell(InstalledList(), r, 1) == name)
                return Cell(InstalledList(), r, 2) + " " + Cell(InstalledList(), r, 3);
        return std::string();
    }
    static void LogIn()
    {
        // Called only from steps whose ready check saw the dialog visible, so pDlg is not null
        // here.
        CLoginDlg* pDlg = Login();
        pDlg->m_cmbAccount.SetWindowText(u"tester");
        pDlg->m_editPassword.SetWindowText(u"s3cret");
        CRect rc;
        pDlg->m_btnLogin.GetClientRect(&rc);
        SimulateClick(pDlg->m_btnLogin.GetSafeHwnd(), rc.CenterPoint());
    }
    // One run of the program with the player going through the steps; TRUE when all ran.
    bool RunProgram(std::vector<STEP> script, int nTimeoutMs = 60000)
    {
        // A hidden 1x1 popup; RunStartUp starts its 10 ms timer, and the steps run inside the
        // program's own message loops.
        CDriverWnd player;
        EXPECT_TRUE(player.CreateEx(0, nullptr, u"player", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
        size_t nNext = 0;
        bool bTimedOut = false;
        const auto start = std::chrono::steady_clock::now();
        // At most one step runs per tick, and the act returns before the next ready check, so each
        // step waits at least one more tick.
        player.tick = [&] {
            if (nNext < script.size() && script[nNext].ready()) {
                SCOPED_TRACE(script[nNext].name);
                script[nNext++].act();
                return;
            }
            // On timeout the login dialog is cancelled and the main window is closed without the
            // exit question, so InitInstance returns. bTimedOut makes this happen only once.
            if (!bTimedOut && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(nTimeoutMs)) {
                bTimedOut = true;
                ADD_FAILURE() << "step not reached: " << (nNext < script.size() ? script[nNext].name : "end");
                if (CLoginDlg* pLogin = Login())
                    pLogin->EndDialog(IDCANCEL);
                if (Main()) {
                    Main()->m_bAskExit = 0;
                    Main()->PostMessage(WM_CLOSE);
                }
            }
        };
        RunStartUp(player);
        // True only when every step acted before the timeout.
        return nNext == script.size() && !bTimedOut;
    }
};

}  // namespace

TEST_F(CardPulledTest, FailedUpdateIsRecordedOnTheSameCardAndOfferedAgainAfterARestart)
{
    // Upper-case, as the installed-software page compares the failed names.
    PutOnCard("CarB", "CAR B", "V1.00");
    // Version V2.00 on the server against V1.00 on the card is what puts the update in the list.
    PublishSlowly("b2.zip", "CarB", "CAR B", "V2.00");
    // The list items hold UTF-16 strings, so each UTF-8 literal is converted.
    auto wide = [](const char* s) { return std::u16string(CString::FromUtf8(s).GetString()); };
    SetAccount({SOFT_ITEM{wide("CAR B"), wide("b2.zip"), wide("V2.00"), wide("2021"), wide("notes")}});
    const std::string away = m_dir + "/card_away";
    const std::string failFile = m_card + "Scan/FailUpdate.txt";

    EXPECT_TRUE(RunProgram({
        {"login", [] { return Login() != nullptr; }, [] { LogIn(); }},
        {"the update offered", [] { return ListShown() && UpdateList().GetItemCount() == 1; },
         [] {
             Main()->m_chkSelectAll.SetCheck(1);
             Main()->OnBnClickedCheckSelectAll();
             Main()->OnBnClickedButtonInstall();
         }},
        {"card pulled while the update is under way",
         [] { return Status("CAR B").rfind("Downloading...", 0) == 0 && Status("CAR B") != "Downloading...0%"; },
         [&] {
             // Renaming removes the folder, so writes to it fail, and removing the drive tells the
             // program the card is gone.
             fs::rename(m_card, away);
             m_drives.RemoveDrive(CardRoot());
         }},
        {"the install failed without the card",
         [] { return Idle() && Status("CAR B") != "Waiting For Install"; },
         [&] {
             // The card path must still be missing, which shows the install created nothing in its
             // place.
             EXPECT_EQ(Status("CAR B"), "Install Failed");
             EXPECT_FALSE(fs::exists(m_card)) << "written where the card was";
             // The same path and drive root come back, so the program takes it for the same card.
             fs::rename(away, m_card);
             m_drives.AddDrive(CardRoot());
         }},
        {"the same card back", [&] { return theApp.m_strCardPath == CardRoot() && !InstalledState("CAR B").empty(); },
         [&] {
             // The failed name is recorded once, ending with CRLF.
             EXPECT_EQ(vexa_test::ReadBytes(failFile), "CAR B\r\n");
             EXPECT_EQ(InstalledState("CAR B"), "V1.00 Install Failed");
             EXPECT_NE(Status("CAR B"), "Installed");
             // PressExit answers the exit question with Yes, which ends this run.
             PressExit();
         }},
    }));

    // A restart: the card's records still say the update failed, so it is offered again.
    EXPECT_TRUE(RunProgram({
        {"login", [] { return Login() != nullptr; }, [] { LogIn(); }},
        {"the update offered again", [] { return ListShown() && UpdateList().GetItemCount() == 1; },
         [&] {
             // A status that starts with "Need" shows the update is offered, not taken as
             // installed.
             EXPECT_EQ(Status("CAR B").rfind("Need", 0), 0u) << Status("CAR B");
             EXPECT_EQ(InstalledState("CAR B"), "V1.00 Install Failed");
             EXPECT_EQ(vexa_test::ReadBytes(failFile), "CAR B\r\n");
             PressExit();
         }},
    }));
    // Nothing is kept for later any more.
    EXPECT_EQ(vexa_test::ReadBytes(m_app + "FailUpdatePending.txt"), "");
}
