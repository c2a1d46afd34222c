// Tests of the update-list page's runs, status panel, paging and prompt with the real main dialog
// as its parent: queueing against the card, Pause and cancel, the prompt for this program and
// for the system program, the panel's text per login state, Page Down and Page Up, sizes from the
// size query and this program's own row closing the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../app/app_ui_teardown.h"
#include "engine/downloadmanger.h"
#include "engine/updatemanger.h"
#include "download_page_setup.h"
#include "main_test_dlg.h"
#include "soft_items.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "platform/core/drives.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/fake_http_server.h"
#include "support/loopback.h"
#include "support/window_layer_test.h"

namespace {

// Serial under which the offers are stored; PrepareDownloadApp is set up with it.
const char16_t kSerial[] = u"986890000001";

struct OFFER {
    const char16_t* pszName;
    const char16_t* pszVersion;
    const char16_t* pszDate;
    std::string strPath;  // on the download server; empty: a size is given instead
    // Default size of 1048576 bytes, used only when no server path is given.
    DWORD dwSize = 1048576;
};

// Each test gets a real main dialog, a fake HTTP server and one removable drive under the test
// directory, which stands as the card.
class PageRunTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        vexa_test::ClearProxies();
        m_root = m_dir + "/";
        // The returned directory is handed back to RestoreDownloadApp in TearDown.
        m_savedAppDir = vexa_test::PrepareDownloadApp(m_root, kSerial);
        SetDriveProvider(&m_drives);
        m_drives.SetDrives({DRIVE_INFO{CString::FromUtf8(m_root + "card/"), DRIVE_REMOVABLE}});
        ASSERT_TRUE(m_http.Start());
        m_dlg = std::make_unique<CMainTestDlg>();
        // The dialog is created only after the server is running and the drive list is set, so it
        // finds both when it starts.
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        PumpMessages();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the dialog goes first, then the server, the
        // drive provider and the app directory.
        m_dlg.reset();
        m_http.Stop();
        SetDriveProvider(nullptr);
        vexa_test::RestoreDownloadApp(m_savedAppDir);
        CWindowLayerTest::TearDown();
    }

    CPropertyPageDownLoad& Page() { return *m_dlg->m_pageDownload; }
    CMyListCtrl2& List() { return Page().GetListCtrl(); }
    CUpdateManger& Engine() { return *Page().GetUpdateManager(); }
    CString Cell(int r, int c) { return List().GetCellText(r, c); }

    // The offers of the current serial number (the dialog frees them), then the rebuild.
    void Offer(const std::vector<OFFER>& offers)
    {
        // Records are appended under kSerial, which the rebuild at the end turns into rows.
        auto& vec = theApp.m_mapSoftItems[kSerial];
        for (const OFFER& o : offers) {
            auto* p = new LISTVIEWITEM;
            p->m_strTitle = o.pszName;
            p->m_strVer = o.pszVersion;
            p->m_strPubDate = o.pszDate;
            // A record with a server path gets size 0, so the page asks the server for its size. A
            // record without a path keeps the given size and gets a URL to /none.zip, a path the
            // test does not serve.
            p->m_dwSize = o.strPath.empty() ? o.dwSize : 0;
            p->m_strUrl = CString::FromUtf8(m_http.Url(o.strPath.empty() ? "/none.zip" : o.strPath));
            vec.push_back(p);
        }
        Page().SendMessage(WM_REFRESH_SOFTLIST);
    }
    // A download that stays under way: the server holds the body back.
    std::string SlowPackage(const std::string& path) { return vexa_test::ServeStalledPackage(m_http, path); }
    // Adds a record to theApp.m_vecSoftManage, which the page treats as software already on the
    // card.
    static void PutOnCard(const char16_t* pszName, const char16_t* pszVersion)
    {
        SOFTMANAGE_LIST rec;
        rec.strName = pszName;
        rec.strVersion = pszVersion;
        theApp.m_vecSoftManage.push_back(rec);
    }
    bool WaitForStatus(int nRow, const CString& strStatus)
    {
        // Pumps messages for up to 20 seconds until the row's status cell shows the text.
        return PumpMessagesUntil([&] { return Cell(nRow, CPropertyPageDownLoad::COL_STATUS) == strStatus; }, 20000);
    }

    std::string m_root;
    CString m_savedAppDir;
    CTestDriveProvider m_drives;
    CFakeHttpServer m_http;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CMainTestDlg> m_dlg;
};

TEST_F(PageRunTest, InstallSelectedQueuesOnlyRowsNewerThanTheCard)
{
    // Both packages are stalled, so the tasks stay under way instead of finishing during the
    // checks.
    Offer({{u"Car A", u"V2.00", u"2021", SlowPackage("/a.zip")}, {u"Car B", u"V3.00", u"2020", SlowPackage("/b.zip")}});
    ASSERT_EQ(List().GetItemCount(), 2);
    m_dlg->m_chkSelectAll.SetCheck(1);
    // Setting the check alone does nothing; the handler must be called to select every row.
    m_dlg->OnBnClickedCheckSelectAll();
    EXPECT_TRUE(m_dlg->m_btnInstall.IsWindowEnabled());
    // Meanwhile the card got Car A at the offered version, and Car B in two records: the task
    // carries the first version and the last record's folder.
    PutOnCard(u"CAR A", u"v2.00");
    PutOnCard(u"car b", u"V1.00");
    theApp.m_vecSoftManage.back().strFolderPath = u"Scan/CarB/V1.00/";
    PutOnCard(u"Car B", u"V1.50");
    theApp.m_vecSoftManage.back().strFolderPath = u"Scan/CarB/V1.50/";
    // Set to 1 so the test can show that Install clears it.
    m_dlg->m_bUserStop = 1;
    m_dlg->OnBnClickedButtonInstall();
    EXPECT_EQ(m_boxes.Count(), 0u);
    // Car A is on the card at the same version (name and version matched regardless of case), so
    // row 0 gets no task.
    EXPECT_EQ(Engine().GetTaskState(0), US_UNKNOWN);
    EXPECT_TRUE(vexa_test::EngineHolds(Engine(), 1));
    {
        CDownLoadManger& downloads = *Engine().GetDownLoadManger();
        // Both lists are locked, waiting first and then active, because engine threads move tasks
        // from one list to the other while the test reads them.
        CSingleLock waiting(&downloads.m_csWaiting, TRUE);
        CSingleLock active(&downloads.m_csActive, TRUE);
        const UPDATE_ITEM* pTask = downloads.m_lstWaiting.Find(1);
        // The task may already have moved from the waiting list to the active one.
        if (pTask == nullptr)
            pTask = downloads.m_lstActive.Find(1);
        ASSERT_NE(pTask, nullptr);
        EXPECT_EQ(pTask->strCardVersion, CString(u"V1.00"));
        EXPECT_EQ(pTask->strOldFolder, CString(u"Scan/CarB/V1.50/"));
    }
    EXPECT_EQ(Cell(1, CPropertyPageDownLoad::COL_OPERATION), CString(u"Pause"));
    EXPECT_EQ(m_dlg->m_bUserStop, 0);
    EXPECT_TRUE(m_dlg->m_btnPause.IsWindowEnabled());
    // While the task runs the drive cannot be changed.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_dlg->m_cmbDisk.IsWindowEnabled(); }, 20000));
    EXPECT_EQ(m_dlg->m_bTaskRunning, 1);
}

// Painting the panel only paints: the main dialog hears of a run where the run changes.
TEST_F(PageRunTest, PaintingThePanelLeavesTheRunStateAlone)
{
    Offer({{u"Car A", u"V2.00", u"2021", SlowPackage("/a.zip")}});
    // QueueRow starts a run; the test then undoes its effects by hand so it can see which call
    // restores them.
    Page().QueueRow(0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_dlg->m_cmbDisk.IsWindowEnabled(); }, 20000));
    m_dlg->m_bTaskRunning = 0;
    m_dlg->m_cmbDisk.EnableWindow(TRUE);
    Page().DrawStatusPanel(TRUE);
    EXPECT_EQ(m_dlg->m_bTaskRunning, 0);
    EXPECT_TRUE(m_dlg->m_cmbDisk.IsWindowEnabled());
    Page().ShowRunState(TRUE);
    EXPECT_EQ(m_dlg->m_bTaskRunning, 1);
    EXPECT_FALSE(m_dlg->m_cmbDisk.IsWindowEnabled());
}

TEST_F(PageRunTest, PauseAndCancelStopTheirTasks)
{
    struct CASE {
        const char* name;
        bool bPauseButton;  // else the row's operation button
    };
    const CASE cases[] = {{"Pause button", true}, {"operation button", false}};
    Offer({{u"Car A", u"V2.00", u"2021", SlowPackage("/a.zip")}, {u"Car B", u"V3.00", u"2020", SlowPackage("/b.zip")}});
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Page().SelectAll(TRUE);
        m_dlg->OnBnClickedButtonInstall();
        // Each case starts both rows and waits until row 0 is downloading.
        ASSERT_TRUE(PumpMessagesUntil([&] { return Engine().GetTaskState(0) == US_DOWNLOADING; }, 20000));
        if (c.bPauseButton) {
            m_dlg->OnBnClickedButtonPause();
            EXPECT_EQ(m_dlg->m_bUserStop, 1);
        } else {
            // The row's button turns into a disabled "Waiting" until the stop takes effect, and
            // then reads "Install".
            Page().SendMessage(WM_LISTCTRL_BUTTONCLICK, 0, CPropertyPageDownLoad::COL_OPERATION);
            EXPECT_EQ(Cell(0, CPropertyPageDownLoad::COL_OPERATION), CString(u"Waiting"));
            EXPECT_FALSE(List().GetCellEnable(0, CPropertyPageDownLoad::COL_OPERATION));
        }
        ASSERT_TRUE(WaitForStatus(0, u"Paused"));
        EXPECT_EQ(Engine().GetTaskState(0), US_STOPPED);
        EXPECT_EQ(Cell(0, CPropertyPageDownLoad::COL_OPERATION), CString(u"Install"));
        // The Pause button stops both rows. The row button stops only row 0, so Pause is pressed
        // afterwards to stop row 1.
        if (c.bPauseButton)
            ASSERT_TRUE(WaitForStatus(1, u"Paused"));
        else
            m_dlg->OnBnClickedButtonPause();
        // Waits until the engine has no unfinished task, so the next case starts from an idle
        // engine.
        ASSERT_TRUE(PumpMessagesUntil([&] { return Engine().GetTotalCount() == Engine().GetFinishedCount(); }, 20000));
    }
}

TEST_F(PageRunTest, SoftwareListPromptForThisProgramAndTheSystemProgram)
{
    struct CASE {
        const char* name;
        const char16_t* pszName;
        bool bCard;
        int nAnswer;
        size_t nBoxes;
        bool bQueued;
        bool bWindowsEnabled;
    };
    const CASE cases[] = {
        {"this program: queued at once, both windows disabled", u"Vexa RI Zedu PC", false, IDYES, 0, true, false},
        {"system program, Yes", u"System Program", true, IDYES, 1, true, true},
        {"system program, No", u"System Program", true, IDNO, 1, false, true},
        {"system program without a card", u"System Program", false, IDYES, 0, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is rebuilt for each case after the drive list is set, so each case's card or
        // lack of one is seen at creation.
        m_dlg.reset();
        m_drives.SetDrives({});
        if (c.bCard)
            m_drives.SetDrives({DRIVE_INFO{CString::FromUtf8(m_root + "card/"), DRIVE_REMOVABLE}});
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        Offer({{c.pszName, u"V9.00", u"2021", SlowPackage("/p.zip")}});
        ASSERT_EQ(List().GetItemCount(), 1);
        CMessageBoxRecorder boxes;
        // The recorder is created per case, so its count covers only this case's prompt.
        boxes.QueueAnswer(c.nAnswer);
        m_dlg->PromptSoftwareUpdate();
        ASSERT_EQ(boxes.Count(), c.nBoxes);
        if (c.nBoxes) {
            EXPECT_EQ(boxes.Last().strText, CString(u"Software update available, update now?"));
            EXPECT_EQ(boxes.Last().strCaption, CString(u"Vexa Update"));
            EXPECT_EQ(boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        }
        if (c.bQueued)
            EXPECT_TRUE(vexa_test::EngineHolds(Engine(), 0));
        else
            EXPECT_EQ(Engine().GetTaskState(0), US_UNKNOWN);
        EXPECT_EQ(Page().IsWindowEnabled() != FALSE, c.bWindowsEnabled);
        EXPECT_EQ(m_dlg->IsWindowEnabled() != FALSE, c.bWindowsEnabled);
        // Install is enabled only when a task was queued and the windows stayed enabled.
        EXPECT_EQ(m_dlg->m_btnInstall.IsWindowEnabled() != FALSE, c.bQueued && c.bWindowsEnabled);
    }
}

// The idle panel's note as drawn, compared with the same text drawn by the test in the panel's
// font. A login still waiting shows none.
TEST_F(PageRunTest, IdlePanelNoteForEveryLoginState)
{
    struct CASE {
        int nState;
        bool bRows;
        const char16_t* pszNote;  // null: no note
    };
    // The account-error, password-error and no-files states all show this same note.
    const char16_t kAccount[] = u"login failed, please check your account name and password and try again";
    const CASE cases[] = {
        {LS_WAITING, false, nullptr},
        {LS_CONNECT_FAILED, false, u"login failed. Please check your network and try again"},
        {LS_ACCOUNT_ERROR, false, kAccount},
        {LS_PASSWORD_ERROR, false, kAccount},
        {LS_NO_FILES, false, kAccount},
        {LS_LIST_RECEIVED, false, u"Sorry, no updates are available currently for this vehicle"},
        {LS_SERIALS_RECEIVED, false, nullptr},
        {7, false, nullptr},
        {LS_CONNECT_FAILED, true, u"Select the updates to install from the list bellow:"},
    };
    const HWND hPage = Page().GetSafeHwnd();
    // The note's rectangle: the panel (10, -3)-(680, 75) less its frame, the top half skipped
    // by 20 pixels when no run happened.
    const CRect rcNote(21, 23, 669, 69);
    CClientDC dcPage(&Page());
    CDC dcRef;
    ASSERT_TRUE(dcRef.CreateCompatibleDC(&dcPage));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(&dcPage, 680, 80));
    CBitmap* pOldBitmap = dcRef.SelectObject(&bmp);
    CFont font;
    // The reference note is drawn in a 16-pixel Arial font of weight 400, which the page's drawing
    // must match pixel for pixel.
    ASSERT_TRUE(font.CreateFont(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial"));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nState);
        theApp.m_nLoginState = c.nState;
        Offer(c.bRows ? std::vector<OFFER>{{u"Car A", u"V1.00", u"2021", ""}} : std::vector<OFFER>{});
        Page().Invalidate(TRUE);
        Page().UpdateWindow();
        PumpMessages();
        // The reference is filled with the same value the panel's fill is expected to have at (12,
        // 4), so every pixel outside the text matches when the page draws the same note.
        dcRef.FillSolidRect(0, 0, 680, 80, 0x00C0EAFF);
        dcRef.SetBkMode(TRANSPARENT);
        dcRef.SetTextColor(0);
        CFont* pOldFont = dcRef.SelectObject(&font);
        CRect rc = rcNote;
        // With no note the reference stays plain fill, so any text the page drew in the rectangle
        // counts as a difference.
        if (c.pszNote)
            dcRef.DrawText(CString(c.pszNote), &rc, DT_WORDBREAK | DT_LEFT | DT_TOP);
        dcRef.SelectObject(pOldFont);
        // nDiffer compares the two images pixel by pixel. nText counts black pixels in the
        // reference, which shows a note really was drawn rather than both images being blank.
        int nDiffer = 0, nText = 0;
        for (int y = rcNote.top; y < rcNote.bottom; ++y)
            for (int x = rcNote.left; x < rcNote.right; ++x) {
                nDiffer += GetWindowPixel(hPage, x, y) != dcRef.GetPixel(x, y) ? 1 : 0;
                nText += dcRef.GetPixel(x, y) == 0x00000000u ? 1 : 0;
            }
        EXPECT_EQ(nDiffer, 0);
        EXPECT_EQ(nText > 0, c.pszNote != nullptr);
        // Frame and fill of the idle panel.
        EXPECT_EQ(GetWindowPixel(hPage, 10, 2), 0x000198FDu);
        EXPECT_EQ(GetWindowPixel(hPage, 12, 4), 0x00C0EAFFu);
        // The records are cleared so the next case's Offer starts from an empty list.
        vexa_test::ClearSoftItems();
    }
    dcRef.SelectObject(pOldBitmap);
}

TEST_F(PageRunTest, PageDownAndPageUpScrollByFortyOnePixelsARow)
{
    std::vector<OFFER> offers;
    static const char16_t* const kNames[] = {u"A01", u"A02", u"A03", u"A04", u"A05", u"A06", u"A07",
                                             u"A08", u"A09", u"A10", u"A11", u"A12", u"A13", u"A14",
                                             u"A15", u"A16", u"A17", u"A18", u"A19", u"A20"};
    for (const char16_t* pszName : kNames)
        offers.push_back({pszName, u"V1.00", pszName, ""});
    Offer(offers);
    ASSERT_EQ(List().GetItemCount(), 20);
    const int n = List().GetCountPerPage();
    ASSERT_GT(n, 1);
    ASSERT_LT(n, 10);
    // The list scrolls whole rows of 36 pixels, half a row rounding away from zero.
    auto rows = [](int nPixels) { return (nPixels + 18) / 36; };
    EXPECT_TRUE(m_dlg->m_btnPageDown.IsWindowEnabled());
    EXPECT_FALSE(m_dlg->m_btnPageUp.IsWindowEnabled());

    m_dlg->OnBnClickedButtonPageDown();
    PumpMessages();
    const int nTop = rows(n * 41);
    EXPECT_EQ(List().GetTopIndex(), nTop);
    EXPECT_TRUE(m_dlg->m_btnPageUp.IsWindowEnabled());

    m_dlg->OnBnClickedButtonPageUp();
    PumpMessages();
    // With n = 5, Page Up scrolls 164 pixels, which is (164 + 18) / 36 = 5 rows, giving max(0, 6 -
    // 1 - 5) = 0.
    EXPECT_EQ(List().GetTopIndex(), std::max(0, nTop - 1 - rows((n - 1) * 41)));
}

TEST_F(PageRunTest, SizesComeFromTheSizeQuery)
{
    m_http.AddFile("/one.zip", std::string(1572864, 'z'));
    m_http.AddFile("/nolength.zip", std::string(1000, 'z'));
    HTTP_FAULT noLength;
    noLength.mode = HttpFault::NoContentLength;
    m_http.SetFault("/nolength.zip", noLength);
    Offer({{u"Car A", u"V1.00", u"2023", "/one.zip"},
           {u"Car B", u"V1.00", u"2022", "/missing.zip"},
           {u"Car C", u"V1.00", u"2021", "/nolength.zip"},
           {u"Car D", u"V1.00", u"2020", "", 5242880}});
    ASSERT_EQ(List().GetItemCount(), 4);
    // 5242880 bytes is shown in MiB with two decimals: 5242880 / 1048576 = 5.00.
    EXPECT_EQ(Cell(3, CPropertyPageDownLoad::COL_SIZE), CString(u"5.00"));
    // The queried 1572864 bytes show as 1.50, and the value is also written back into the record's
    // m_dwSize.
    ASSERT_TRUE(PumpMessagesUntil([&] { return Cell(0, CPropertyPageDownLoad::COL_SIZE) == u"1.50"; }, 20000));
    // All three queries must have reached the server before the test waits for the size query to
    // end.
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_http.RequestCount() >= 3; }, 20000));
    Page().WaitSizeQuery(20000);
    PumpMessages();
    // A missing file and a reply without Content-Length both leave the size at 0.00.
    EXPECT_EQ(Cell(1, CPropertyPageDownLoad::COL_SIZE), CString(u"0.00"));
    EXPECT_EQ(Cell(2, CPropertyPageDownLoad::COL_SIZE), CString(u"0.00"));
    EXPECT_EQ(theApp.m_mapSoftItems[kSerial][0]->m_dwSize, 1572864u);
    // Only the rows without a size were asked for, and nothing was downloaded.
    EXPECT_EQ(m_http.RequestCount(), 3u);
}

TEST_F(PageRunTest, InstallOfThisProgramsRowClosesTheWindowWithoutAsking)
{
    struct CASE {
        const char* name;
        const char16_t* pszName;
        bool bClosed;
    };
    const CASE cases[] = {
        {"this program's row", u"Vexa RI Zedu PC", true},
        {"a vehicle software row", u"Car A", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        m_dlg.reset();
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        Offer({{c.pszName, u"V9.00", u"2021", ""}});
        m_dlg->m_bAskExit = 1;
        CMessageBoxRecorder boxes;
        // The default answer is No, so an unexpected box would be counted and refused.
        boxes.SetDefaultAnswer(IDNO);
        // Only this program's row clears m_bAskExit and hides the dialog. m_bSoftwareChanged is
        // set in both cases.
        Page().SendMessage(WM_INSTALL_DONE, 0, 0);
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_EQ(m_dlg->m_bAskExit, c.bClosed ? 0 : 1);
        EXPECT_EQ(m_dlg->IsWindowVisible() == FALSE, c.bClosed);
        EXPECT_EQ(m_dlg->m_bSoftwareChanged, 1);
    }
}

// A run whose every row failed says so, as one with a failed row among others does: the
// failed tasks leave the engine, which then counts no task of the run at all.
TEST_F(PageRunTest, ARunWhoseEveryRowFailedShowsTheFailureTitle)
{
    struct CASE {
        const char* name;
        const char* pszPackage;  // served as this, or not at all (null)
        const char16_t* pszStatus;
    };
    const CASE cases[] = {
        {"the package is missing", nullptr, u"Download Failed"},
        {"the package is no zip", "not a zip file", u"Install Failed"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strPath = std::string("/") + (c.pszPackage ? "broken" : "missing") + ".zip";
        if (c.pszPackage)
            m_http.AddFile(strPath, c.pszPackage);
        Offer({{u"Car A", u"V2.00", u"2021", strPath}});
        ASSERT_EQ(List().GetItemCount(), 1);
        // The size query is let finish before the run starts.
        Page().WaitSizeQuery(20000);
        Page().SelectAll(TRUE);
        m_dlg->OnBnClickedButtonInstall();
        ASSERT_TRUE(WaitForStatus(0, c.pszStatus));
        ASSERT_TRUE(PumpMessagesUntil([&] { return Engine().GetTotalCount() == Engine().GetFinishedCount(); }, 20000));
        PumpMessages();
        EXPECT_EQ(Page().m_strPanelTitle, CString(c.pszStatus));
        // The title is painted in the panel's upper half, black on the idle fill.
        int nTitle = 0;
        // The upper part of the panel's note area is scanned for black pixels of the painted
        // title.
        for (int y = 8; y < 35; ++y)
            for (int x = 21; x < 669; ++x)
                nTitle += GetWindowPixel(Page().GetSafeHwnd(), x, y) == 0x00000000u ? 1 : 0;
        EXPECT_GT(nTitle, 0);
        vexa_test::ClearSoftItems();
    }
}

}  // namespace
