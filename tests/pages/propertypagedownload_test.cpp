// Tests of the update-list page: rows and their states, failed installs, the card check, engine
// messages and a rendered picture, with the real main dialog as the page's parent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/downloadmanger.h"
#include "engine/updatemanger.h"
#include "main_test_dlg.h"
#include "soft_items.h"
#include "networkvexa_update.h"
#include "platform/core/drives.h"
#include "pages/propertypagedownload.h"
#include "platform/ui/msgbox.h"
#include "services/public.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

// One server offer; SetOffers turns each into a record under serial SN1.
struct OFFER {
    const char16_t* pszName;
    const char16_t* pszVersion;
    const char16_t* pszDate;
};

// One record of the card's installed-software list.
struct CARD_SOFT {
    const char16_t* pszName;
    const char16_t* pszVersion;
};

// Builds app/ and card/Scan/ under the temporary folder, points the program's paths at them, and
// runs each test against a newly created main dialog.
class PropertyPageDownloadTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_root = m_dir + "/";
        std::filesystem::create_directories(m_root + "app");
        std::filesystem::create_directories(m_root + "card/Scan");
        // TearDown restores these by index, so this order must match there.
        m_saved = {theApp.m_strAppPath, theApp.m_strCardPath, theApp.m_strScanPath, theApp.m_strCurrentSN};
        theApp.m_strAppPath = CString::FromUtf8(m_root + "app/");
        theApp.m_strCardPath.Empty();
        theApp.m_strScanPath = CString::FromUtf8(m_root + "card/Scan/");
        theApp.m_strCurrentSN = u"SN1";
        // No card until a test puts one in.
        SetDriveProvider(&m_drives);
        // No drives are reported, so nothing looks like an inserted card.
        m_drives.SetDrives({});
        OpenDialog();
    }
    void TearDown() override
    {
        // The page belongs to the dialog, so the pointer is cleared before the dialog is
        // destroyed.
        m_page = nullptr;
        m_dlg.reset();
        SetDriveProvider(nullptr);
        vexa_test::ClearSoftItems();
        theApp.m_vecSoftManage.clear();
        theApp.m_strAppPath = m_saved[0];
        theApp.m_strCardPath = m_saved[1];
        theApp.m_strScanPath = m_saved[2];
        theApp.m_strCurrentSN = m_saved[3];
        CWindowLayerTest::TearDown();
    }
    // The page inside a new main dialog (after the settings it reads at start have been written).
    void OpenDialog()
    {
        m_page = nullptr;
        m_dlg.reset();
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        m_page = m_dlg->m_pageDownload.get();
        ASSERT_NE(m_page, nullptr);
        // Each test starts with no card path, whatever creating the dialog did, and sets one only
        // when it wants a card.
        theApp.m_strCardPath.Empty();
    }

    // Replaces the SN1 records with the given offers. Each is 5242880 bytes (5 × 1048576), which
    // the size column shows as "5.00", and points to port 1 on the local machine, where the last
    // test depends on a download failing.
    void SetOffers(const std::vector<OFFER>& offers)
    {
        vexa_test::ClearSoftItems();
        auto& vec = theApp.m_mapSoftItems[u"SN1"];
        for (const OFFER& o : offers) {
            auto* p = new LISTVIEWITEM;
            p->m_strTitle = o.pszName;
            p->m_strVer = o.pszVersion;
            p->m_strPubDate = o.pszDate;
            p->m_dwSize = 5242880;
            p->m_strUrl = u"http://127.0.0.1:1/none.zip";
            vec.push_back(p);
        }
    }
    // Replaces the card's software list with one record per entry.
    void SetCard(const std::vector<CARD_SOFT>& softs)
    {
        theApp.m_vecSoftManage.clear();
        for (const CARD_SOFT& s : softs) {
            SOFTMANAGE_LIST rec;
            rec.strName = s.pszName;
            rec.strVersion = s.pszVersion;
            theApp.m_vecSoftManage.push_back(rec);
        }
    }
    CString Cell(int r, int c) { return m_page->GetListCtrl().GetCellText(r, c); }

    std::string m_root;
    std::vector<CString> m_saved;
    CTestDriveProvider m_drives;
    std::unique_ptr<CMainTestDlg> m_dlg;
    CPropertyPageDownLoad* m_page = nullptr;
};

// A row case: the expected row count, and the status and operation texts, which are checked for
// row 0 only.
struct ROW_CASE {
    const char* pszName;
    std::vector<OFFER> offers;
    std::vector<CARD_SOFT> card;
    const char* pszFailed;  // FailUpdate.txt contents, or null
    int nRows;
    const char16_t* pszStatus;     // row 0
    const char16_t* pszOperation;  // row 0
};

TEST_F(PropertyPageDownloadTest, RebuildListsRowsByVersionAndCard)
{
    // These expectations follow a card version taken from the first non-empty record of that name,
    // in any letter case, and compared as text. In the ninth case that version is V9.99, and
    // V9.995 sorts after it, so the row says Update, although a later record holds V9.999. In the
    // first case "V1" sorts before "V9", so V10.10 counts as older.
    const ROW_CASE cases[] = {
        {"text comparison: V10.10 is older than V9.90 on the card",
         {{u"Car A", u"V10.10", u"2020"}},
         {{u"Car A", u"V9.90"}},
         nullptr,
         0,
         nullptr,
         nullptr},
        {"newer than the card",
         {{u"Car A", u"V9.95", u"2020"}},
         {{u"car a", u"V9.90"}},
         nullptr,
         1,
         u"Need to update",
         u"Update"},
        {"not on the card",
         {{u"Car A", u"V2.00", u"2021"}, {u"Car A", u"V1.00", u"2020"}},
         {},
         nullptr,
         1,
         u"Need To Install",
         u"Install"},
        {"failed install counts as not on the card",
         {{u"Car A", u"V1.00", u"2020"}},
         {{u"Car A", u"V1.00"}},
         "Car A\r\n",
         1,
         u"Need To Install",
         u"Install"},
        {"PC program at the installed version", {{u"Ri Zedu PC", u"V1.00", u"2020"}}, {}, nullptr, 0, nullptr, nullptr},
        {"system program without Scan/Version.txt",
         {{u"System Program", u"V1.00", u"2020"}},
         {},
         nullptr,
         1,
         u"Need To Install",
         u"Install"},
        {"Diag Manage is never listed", {{u"Diag Manage", u"V9.00", u"2020"}}, {}, nullptr, 0, nullptr, nullptr},
        {"some record of the name is as new: installed",
         {{u"Car A", u"V5.00", u"2020"}},
         {{u"Car A", u""}, {u"car a", u"V9.99"}, {u"CAR A", u"V1.00"}},
         nullptr,
         0,
         nullptr,
         nullptr},
        {"card version: the first non-empty one",
         {{u"Car A", u"V9.995", u"2020"}},
         {{u"Car A", u""}, {u"car a", u"V9.99"}, {u"CAR A", u"V9.999"}},
         nullptr,
         1,
         u"Need to update",
         u"Update"},
        {"further versions of a listed name, any letter case",
         {{u"CAR A", u"V3.00", u"2021"}, {u"car a", u"V2.00", u"2020"}},
         {},
         nullptr,
         1,
         u"Need To Install",
         u"Install"},
    };
    // The empty Version.txt gives WriteIniValue a file to write the PC program's version into; the
    // loop rewrites it to V1.00 for each case.
    std::ofstream(m_root + "app/Version.txt", std::ios::binary) << "";
    for (const ROW_CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteIniValue(u"MANVERSION", u"Version", u"V1.00", theApp.m_strAppPath + u"Version.txt");
        // The failure list is cleared both on disk and in the page's memory, so one case's failed
        // install cannot carry over into the next.
        std::filesystem::remove(m_root + "card/Scan/FailUpdate.txt");
        if (c.pszFailed != nullptr)
            std::ofstream(m_root + "card/Scan/FailUpdate.txt", std::ios::binary) << c.pszFailed;
        m_page->m_lstFailUpdate.Held().clear();
        SetOffers(c.offers);
        SetCard(c.card);
        // The card path is set only after the records and card list are in place, so the refresh
        // sees a card.
        theApp.m_strCardPath = CString::FromUtf8(m_root + "card/");
        m_page->SendMessage(WM_REFRESH_SOFTLIST);
        ASSERT_EQ(m_page->GetListCtrl().GetItemCount(), c.nRows);
        if (c.nRows > 0) {
            EXPECT_EQ(Cell(0, CPropertyPageDownLoad::COL_STATUS), CString(c.pszStatus));
            EXPECT_EQ(Cell(0, CPropertyPageDownLoad::COL_OPERATION), CString(c.pszOperation));
            EXPECT_EQ(Cell(0, CPropertyPageDownLoad::COL_SIZE), CString(u"5.00"));
        }
    }
}

// The page reports to the main dialog throughout, so it is made nowhere else.
TEST_F(PropertyPageDownloadTest, OnlyTheMainDialogHoldsThePage)
{
    ExpectPageOnlyInTheMainDialog<CPropertyPageDownLoad>();
}

TEST_F(PropertyPageDownloadTest, NewestOfferLeadsAndOlderBecomesAChoice)
{
    SetOffers({{u"Car A", u"V1.00", u"2020-01-01"}, {u"Car A", u"V2.00", u"2021-01-01"}});
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    ASSERT_EQ(m_page->GetListCtrl().GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 1), CString(u"V2.00"));
    LISTVIEWITEM* pItem = m_page->FindItemByRow(0);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->m_strVer, CString(u"V2.00"));
    // The row is recomputed against the card as it is now.
    SetCard({{u"Car A", u"V2.00"}});
    // SetRowState works from the card list as it is at the call: with V2.00 on the card, the row
    // becomes Installed and its operation cell (column 3) is disabled.
    m_page->SetRowState(0, 0, FALSE);
    EXPECT_EQ(Cell(0, 2), CString(u"Installed"));
    EXPECT_FALSE(m_page->GetListCtrl().GetCellEnable(0, 3));
}

// A row's record is looked up through an index; through the changes the program makes to the
// records (and a rename in place) it finds what a search of the current serial's records from the
// front finds, and it never reads a deleted one.
TEST_F(PropertyPageDownloadTest, FindItemByRowFollowsTheRecords)
{
    // Three records give two rows because Car A's two versions share one row; so row 1 belongs to
    // the third record.
    SetOffers({{u"Car A", u"V2.00", u"2021"}, {u"Car A", u"V1.00", u"2020"}, {u"Car B", u"V1.00", u"2019"}});
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    ASSERT_EQ(m_page->GetListCtrl().GetItemCount(), 2);
    // Returns the SN1 vector by value, so each call sees the records as they are at that moment.
    auto records = [] { return theApp.m_mapSoftItems[u"SN1"]; };
    EXPECT_EQ(m_page->FindItemByRow(0), records()[0]);
    EXPECT_EQ(m_page->FindItemByRow(1), records()[2]);
    EXPECT_EQ(m_page->FindItemByRow(2), nullptr) << "no such row";

    // A later record of the same name and version does not win over the first.
    theApp.m_mapSoftItems[u"SN1"].push_back(new LISTVIEWITEM);
    records().back()->m_strTitle = u"CAR B";
    records().back()->m_strVer = u"V1.00";
    // The added record matches row 1 only apart from letter case, and it comes later, so the first
    // match is still returned.
    EXPECT_EQ(m_page->FindItemByRow(1), records()[2]);

    // Renamed in place: the next one of that name and version.
    records()[2]->m_strTitle = u"Car C";
    // With the third record renamed, the next record with the same name (ignoring case) and
    // version is found instead.
    EXPECT_EQ(m_page->FindItemByRow(1), records()[3]);

    // Every record deleted and made again, as many as before, without the page being told.
    SetOffers({{u"Car A", u"V2.00", u"2021"},
               {u"Car A", u"V1.00", u"2020"},
               {u"Car B", u"V1.00", u"2019"},
               {u"Car B", u"V1.00", u"2019"}});
    EXPECT_EQ(m_page->FindItemByRow(0), records()[0]);
    // The lookup must return the new records, even though the count matches the one the index was
    // built on.
    EXPECT_EQ(m_page->FindItemByRow(1), records()[2]);

    // Another serial's records.
    auto* pOther = new LISTVIEWITEM;
    pOther->m_strTitle = u"Car B";
    pOther->m_strVer = u"V1.00";
    theApp.m_mapSoftItems[u"SN2"].push_back(pOther);
    theApp.m_strCurrentSN = u"SN2";
    // Row 1 stands for Car B V1.00, which SN2 has; row 0 stands for Car A, which SN2 lacks, so it
    // gives null.
    EXPECT_EQ(m_page->FindItemByRow(1), pOther);
    EXPECT_EQ(m_page->FindItemByRow(0), nullptr);
    theApp.m_strCurrentSN = u"SN1";
    EXPECT_EQ(m_page->FindItemByRow(1), records()[2]);
}

TEST_F(PropertyPageDownloadTest, InstallDoneRecordsVersionAndClearsFailedInstall)
{
    SetOffers({{u"Car B", u"V3.00", u"2020"}});
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    // Adding the same name twice writes it to FailUpdate.txt only once, as a CRLF-ended line.
    m_page->AddFailedInstall(u"Car B");
    m_page->AddFailedInstall(u"Car B");
    std::ifstream in(m_root + "card/Scan/FailUpdate.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Car B\r\n");
    // wParam 0 is the row. Finishing the install puts the offer's version in the card list,
    // empties the failure list, shows a bold Installed status and stores one install date.
    m_page->SendMessage(WM_INSTALL_DONE, 0, 0);
    ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
    EXPECT_EQ(theApp.m_vecSoftManage[0].strVersion, CString(u"V3.00"));
    EXPECT_TRUE(m_page->m_lstFailUpdate.Held().empty());
    EXPECT_EQ(Cell(0, 2), CString(u"Installed"));
    EXPECT_TRUE(m_page->GetListCtrl().GetCellBold(0, 2));
    EXPECT_EQ(m_page->m_mapInstallDate.size(), 1u);
}

TEST_F(PropertyPageDownloadTest, EngineEndMessagesSetTheirStatus)
{
    struct {
        UINT message;
        const char16_t* pszStatus;
    } const cases[] = {
        {WM_DOWNLOAD_REMOVED, u"Download Failed"},
        {WM_DOWNLOAD_PAUSED, u"Paused"},
        {WM_INSTALL_PAUSED, u"Paused"},
        {WM_INSTALL_REMOVED, u"Install Failed"},
    };
    SetOffers({{u"Car C", u"V3.00", u"2020"}});
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    for (const auto& c : cases) {
        // Progress is sent again before each end message, so each end message starts from a row
        // that is downloading; lParam 40 is shown as "Downloading...40%".
        m_page->SendMessage(WM_DOWNLOAD_PROGRESS, 0, 40);
        EXPECT_EQ(Cell(0, 2), CString(u"Downloading...40%"));
        EXPECT_EQ(Cell(0, 3), CString(u"Pause"));
        m_page->SendMessage(c.message, 0, 0);
        EXPECT_EQ(Cell(0, 2), CString(c.pszStatus));
        EXPECT_EQ(Cell(0, 3), CString(u"Install"));
    }
    // A message for a row that is gone changes nothing and does not crash.
    m_page->SendMessage(WM_INSTALL_DONE, 7, 0);
    m_page->SendMessage(WM_DOWNLOAD_REMOVED, 7, 0);
}

TEST_F(PropertyPageDownloadTest, RunWithoutCardShowsInsertCardAndQueuesNothing)
{
    // The recorder records message boxes instead of showing them, so Count and Last can be
    // checked.
    CMessageBoxRecorder boxes;
    SetOffers({{u"Car D", u"V3.00", u"2020"}});
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    m_page->SelectAll(TRUE);
    // The rows exist and are selected, but the card path is emptied afterwards, so the run is
    // refused and the update manager gets no tasks.
    theApp.m_strCardPath.Empty();
    m_page->OnBnClickedButtonDownload();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText, CString(u"Please insert SD Card."));
    EXPECT_EQ(m_page->GetUpdateManager()->GetTotalCount(), 0);
}

TEST_F(PropertyPageDownloadTest, HelpLinkShowsReleaseNotes)
{
    CMessageBoxRecorder boxes;
    SetOffers({{u"Car E", u"V1.00", u"2020"}});
    theApp.m_mapSoftItems[u"SN1"][0]->m_strMemo = u"fixes";
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    // wParam is the row and lParam the clicked column; the box text is the name, the version and
    // then the record's memo.
    m_page->SendMessage(WM_LISTCTRL_LINKCLICK, 0, CPropertyPageDownLoad::COL_HELP);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText, CString(u"Car E V1.00 Update infomation:fixes"));
}

TEST_F(PropertyPageDownloadTest, RendersIdlePanelAndRows)
{
    SetOffers({{u"Car A", u"V2.00", u"2021"}, {u"Car B", u"V1.00", u"2020"}});
    SetCard({{u"Car B", u"V0.90"}});
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    m_page->Invalidate(TRUE);
    m_page->UpdateWindow();
    // The idle panel's frame and fill (the page area starts 3 pixels above the page).
    EXPECT_EQ(GetWindowPixel(m_page->GetSafeHwnd(), 10, 2), 0x000198FDu);
    EXPECT_EQ(GetWindowPixel(m_page->GetSafeHwnd(), 12, 4), 0x00C0EAFFu);
    // The picture is written into the build folder, and the folder is created first because saving
    // does not create it.
    std::filesystem::create_directories(std::string(VEXA_BINARY_DIR) + "/png");
    EXPECT_TRUE(SaveWindowPng(m_page->GetSafeHwnd(),
                              CString::FromUtf8(std::string(VEXA_BINARY_DIR) + "/png/update_list_page.png")));
}

// This program's own new version, queued by the prompt, locks the page and the main window;
// a run of it that ends without the staged client (failed or paused) unlocks both, and the row
// says why, so the user can retry or exit. The engine's downloads are held, so each case's task
// waits for its end, sent by the test, whatever the machine's load.
TEST_F(PropertyPageDownloadTest, AnUnfinishedSelfUpdateUnlocksTheWindows)
{
    struct CASE {
        UINT message;
        const char16_t* pszStatus;
    } const cases[] = {
        {WM_DOWNLOAD_REMOVED, u"Download Failed"},
        {WM_INSTALL_REMOVED, u"Install Failed"},
        {WM_DOWNLOAD_PAUSED, u"Paused"},
        {WM_INSTALL_PAUSED, u"Paused"},
    };
    // Staged downloads go into app/ under the temporary folder; the old path is put back at the
    // end of the test.
    const CString savedDownloadPath = theApp.m_strDownloadPath;
    theApp.m_strDownloadPath = CString::FromUtf8(m_root + "app/");
    std::ofstream(m_root + "app/Version.txt", std::ios::binary) << "";
    WriteIniValue(u"MANVERSION", u"Version", u"V1.00", theApp.m_strAppPath + u"Version.txt");
    // The dialog is made again so that it reads the Version.txt just written.
    OpenDialog();
    CMainTestDlg* dlg = m_dlg.get();
    CPropertyPageDownLoad& page = *m_page;
    CUpdateManger& engine = *page.GetUpdateManager();
    // Keeps the engine's downloads paused, so each task stays waiting until the test sends its
    // end.
    InterlockedExchange(&engine.GetDownLoadManger()->m_bPause, 1);
    for (const CASE& c : cases) {
        SCOPED_TRACE(CString(c.pszStatus).ToUtf8());
        SetOffers({{u"Vexa Ri Zedu PC", u"V2.00", u"2021"}});
        page.SendMessage(WM_REFRESH_SOFTLIST);
        // The PC program's offer must produce its own row; its index is the wParam for the end
        // messages.
        ASSERT_TRUE(page.m_bHasPcSuitRow);
        const int nRow = page.m_nPcSuitRow;

        page.PromptSoftwareUpdate();
        ASSERT_EQ(engine.GetTaskState(nRow), US_WAIT_DOWNLOAD);
        EXPECT_FALSE(page.IsWindowEnabled());
        EXPECT_FALSE(dlg->IsWindowEnabled());

        page.SendMessage(c.message, static_cast<WPARAM>(nRow), 0);
        EXPECT_TRUE(page.IsWindowEnabled());
        EXPECT_TRUE(dlg->IsWindowEnabled());
        EXPECT_EQ(page.GetListCtrl().GetCellText(nRow, CPropertyPageDownLoad::COL_STATUS), CString(c.pszStatus));
        // All tasks are removed, and the messages are pumped, before the next case, so the next
        // prompt queues a new task.
        engine.RemoveAll();
        PumpMessages();
    }
    // A failure of another row while the update runs does not unlock the windows.
    SetOffers({{u"Vexa Ri Zedu PC", u"V2.00", u"2021"}, {u"Car A", u"V1.00", u"2020"}});
    page.SendMessage(WM_REFRESH_SOFTLIST);
    page.PromptSoftwareUpdate();
    // The other row is whichever of rows 0 and 1 is not the PC program's row.
    const int nOther = page.m_nPcSuitRow == 0 ? 1 : 0;
    page.SendMessage(WM_DOWNLOAD_REMOVED, static_cast<WPARAM>(nOther), 0);
    EXPECT_FALSE(dlg->IsWindowEnabled());
    page.SendMessage(WM_DOWNLOAD_REMOVED, static_cast<WPARAM>(page.m_nPcSuitRow), 0);
    EXPECT_TRUE(dlg->IsWindowEnabled());
    engine.RemoveAll();
    PumpMessages();

    // A download that fails at once may be over before the prompt looks at it: the windows are
    // locked all the same, and its end unlocks them.
    InterlockedExchange(&engine.GetDownLoadManger()->m_bPause, 0);
    SetOffers({{u"Vexa Ri Zedu PC", u"V2.00", u"2021"}});
    page.SendMessage(WM_REFRESH_SOFTLIST);
    page.PromptSoftwareUpdate();
    EXPECT_FALSE(dlg->IsWindowEnabled());
    // Pumps messages until the PC program's row shows Download Failed or the 20000 limit runs out.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            return page.GetListCtrl().GetCellText(page.m_nPcSuitRow, CPropertyPageDownLoad::COL_STATUS) ==
                u"Download Failed";
        },
        20000));
    EXPECT_TRUE(page.IsWindowEnabled());
    EXPECT_TRUE(dlg->IsWindowEnabled());
    // The engine is stopped before the page pointer is cleared and the dialog destroyed.
    engine.Stop(TRUE);
    m_page = nullptr;
    m_dlg.reset();
    theApp.m_strDownloadPath = savedDownloadPath;
}

TEST_F(PropertyPageDownloadTest, TheIdlePanelNoteFollowsTheLoginState)
{
    struct CASE {
        int state;
        const char16_t* pszNote;
    } const cases[] = {
        {LS_WAITING, u""},
        {LS_CONNECT_FAILED, u"login failed. Please check your network and try again"},
        {LS_ACCOUNT_ERROR, u"login failed, please check your account name and password and try again"},
        {LS_PASSWORD_ERROR, u"login failed, please check your account name and password and try again"},
        {LS_NO_FILES, u"login failed, please check your account name and password and try again"},
        {LS_LIST_RECEIVED, u"Sorry, no updates are available currently for this vehicle"},
        {LS_SERIALS_RECEIVED, u""},
    };
    // The program's login state is saved here and put back after the loop.
    const int nSaved = theApp.m_nLoginState;
    m_page->SendMessage(WM_REFRESH_SOFTLIST);
    ASSERT_EQ(m_page->GetListCtrl().GetItemCount(), 0);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.state);
        theApp.m_nLoginState = c.state;
        EXPECT_EQ(CPropertyPageDownLoad::GetLoginNote(c.state), CString(c.pszNote));
        // Drawing the panel stores its note, which must equal what GetLoginNote gives for the same
        // state.
        m_page->DrawStatusPanel(TRUE);
        EXPECT_EQ(m_page->m_strPanelNote, CString(c.pszNote));
    }
    theApp.m_nLoginState = nSaved;
}

}  // namespace
