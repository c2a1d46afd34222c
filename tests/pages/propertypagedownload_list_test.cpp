// Tests of the update list with the real main dialog and a card folder: the card index against
// every change of the card's records, the version chosen in a row's editor, and the behaviours
// around a run that a user sees (the card check, the panel's counters and bars, the installed
// page after a failure, the drive box, the free space, closing, paging).
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "download_page_setup.h"
#include "main_test_dlg.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/drives.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/public.h"
#include "soft_items.h"
#include "socket_frame.h"
#include "support/fake_http_server.h"
#include "support/fake_update_server.h"
#include "support/immutable_file.h"
#include "support/loopback.h"
#include "support/package_builder.h"
#include "support/wait_until.h"
#include "support/window_layer_test.h"

namespace {

const char16_t kSerial[] = u"986890000002";
using Page = CPropertyPageDownLoad;

struct OFFER {
    const char16_t* pszName;
    const char16_t* pszVersion;
    const char16_t* pszDate;
    std::string strPath;  // on the download server
    DWORD dwSize = 1024;  // 0: asked of the server by the size query
};

class PageListTest : public vexa_test::CWindowLayerTest {
public:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        vexa_test::ClearProxies();
        m_root = m_dir + "/";
        m_savedAppDir = vexa_test::PrepareDownloadApp(m_root, kSerial);
        SetDriveProvider(&m_drives);
        m_drives.SetDrives({DRIVE_INFO{Card(), DRIVE_REMOVABLE}});
        ASSERT_TRUE(m_http.Start());
        OpenDialog();
    }
    void TearDown() override
    {
        m_dlg.reset();
        m_http.Stop();
        SetDriveProvider(nullptr);
        vexa_test::ClearSoftItems();
        vexa_test::RestoreDownloadApp(m_savedAppDir);
        CWindowLayerTest::TearDown();
    }
    void OpenDialog()
    {
        m_dlg.reset();
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        PumpMessages();
    }

    CString Card() const { return CString::FromUtf8(m_root + "card/"); }
    Page& ThePage() { return *m_dlg->m_pageDownload; }
    CPropertyPageSoftManage& Installed() { return *m_dlg->m_pageSoftManage; }
    CMyListCtrl2& List() { return ThePage().GetListCtrl(); }
    CUpdateManger& Engine() { return *ThePage().GetUpdateManager(); }
    CString Cell(int r, int c) { return List().GetCellText(r, c); }
    CString CardVersion(const CString& strName)
    {
        CString strVersion;
        ThePage().GetSDVersion(strName, strVersion);
        return strVersion;
    }

    void Offer(const std::vector<OFFER>& offers)
    {
        auto& vec = theApp.m_mapSoftItems[kSerial];
        for (const OFFER& o : offers) {
            auto* p = new LISTVIEWITEM;
            p->m_strTitle = o.pszName;
            p->m_strVer = o.pszVersion;
            p->m_strPubDate = o.pszDate;
            p->m_dwSize = o.dwSize;
            p->m_strUrl = CString::FromUtf8(m_http.Url(o.strPath.empty() ? "/none.zip" : o.strPath));
            vec.push_back(p);
        }
        ThePage().SendMessage(WM_REFRESH_SOFTLIST);
    }
    // A vehicle software folder as the card scan finds it (below "<card>/Scan/").
    void PutOnCardFolder(const std::string& card, const std::string& folder, const std::string& name,
                         const std::string& version)
    {
        const std::string dir = card + "Scan/" + folder + "/";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "Car.bmp") << "BM";
        std::ofstream(dir + "en.cfg") << name << "\r\n";
        std::ofstream(dir + "Version.txt") << version << "\r\n";
    }
    // A package that installs that software at that version below the card's scan folder.
    std::string ServePackage(const std::string& path, const std::string& name, const std::string& version)
    {
        CPackageBuilder pkg;
        pkg.AddFile("Scan/CarA/Car.bmp", "BM")
            .AddFile("Scan/CarA/en.cfg", name + "\r\n")
            .AddFile("Scan/CarA/Version.txt", version + "\r\n");
        const std::string file = m_root + "pkg" + std::to_string(++m_nPackages) + ".zip";
        EXPECT_TRUE(pkg.Write(file));
        std::ifstream in(file, std::ios::binary);
        m_http.AddFile(path, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        return path;
    }
    // A download that stays under way: the server holds the body back.
    std::string SlowPackage(const std::string& path) { return vexa_test::ServeStalledPackage(m_http, path); }
    // The queued or running download task of a row; null when none.
    const UPDATE_ITEM* FindDownloadTask(int nRow)
    {
        CDownLoadManger& downloads = *Engine().GetDownLoadManger();
        CSingleLock waiting(&downloads.m_csWaiting, TRUE);
        CSingleLock active(&downloads.m_csActive, TRUE);
        const UPDATE_ITEM* pTask = downloads.m_lstWaiting.Find(nRow);
        return pTask != nullptr ? pTask : downloads.m_lstActive.Find(nRow);
    }

    std::string m_root;
    CString m_savedAppDir;
    CTestDriveProvider m_drives;
    CFakeHttpServer m_http;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CMainTestDlg> m_dlg;
    int m_nPackages = 0;
};

// The card index is kept between questions; every change of the card's records reaches it. The
// scan and the install result change records in place (same number of records, same storage), so
// only the change report tells a kept index that it is old.
TEST_F(PageListTest, CardIndexFollowsEveryChangeOfTheCardsRecords)
{
    struct CASE {
        const char* name;
        void (*change)(PageListTest& t);
        const char16_t* pszCard;  // the card version afterwards, empty: none
        const char16_t* pszStatus;
    };
    const CASE cases[] = {
        {"a scan finds another version",
         [](PageListTest& t) {
             t.PutOnCardFolder(t.m_root + "card/", "CarA", "Car A", "V1.50");
             t.Installed().RefreshSoftList(TRUE, TRUE);
         },
         u"V1.50", u"Need To Update"},
        {"an install ends", [](PageListTest& t) { t.ThePage().SendMessage(WM_INSTALL_DONE, 0, 0); }, u"V2.00",
         u"Installed"},
        {"an install fails", [](PageListTest& t) { t.ThePage().SendMessage(WM_INSTALL_REMOVED, 0, 0); }, u"",
         u"Need To Install"},
        {"an uninstall",
         [](PageListTest& t) {
             t.Installed().RefreshSoftList(FALSE, TRUE);
             ASSERT_TRUE(t.Installed().UninstallRow(0, FALSE));
         },
         u"", u"Need To Install"},
        {"another card is chosen",
         [](PageListTest& t) {
             const std::string other = t.m_root + "other/";
             std::filesystem::create_directories(other + "Scan");
             t.PutOnCardFolder(other, "CarA", "Car A", "V0.90");
             t.m_drives.AddDrive(CString::FromUtf8(other));
             t.m_dlg->RefillDriveCombo();
             const auto it = std::find(t.m_dlg->m_vecDrives.begin(), t.m_dlg->m_vecDrives.end(),
                                       CString::FromUtf8(other));
             ASSERT_NE(it, t.m_dlg->m_vecDrives.end());
             t.m_dlg->m_cmbDisk.SetCurSel(static_cast<int>(it - t.m_dlg->m_vecDrives.begin()));
             t.m_dlg->OnSelchangeDiskCombo();
         },
         u"V0.90", u"Need To Update"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root + "card/Scan");
        std::filesystem::remove_all(m_root + "other");
        m_drives.SetDrives({DRIVE_INFO{Card(), DRIVE_REMOVABLE}});
        PutOnCardFolder(m_root + "card/", "CarA", "Car A", "V1.00");
        OpenDialog();
        Installed().RefreshSoftList(TRUE, TRUE);
        vexa_test::ClearSoftItems();
        Offer({{u"Car A", u"V2.00", u"2021", ""}});
        ASSERT_EQ(List().GetItemCount(), 1);
        // The index is made here and kept.
        ASSERT_EQ(CardVersion(u"Car A"), CString(u"V1.00"));
        c.change(*this);
        PumpMessages();
        EXPECT_EQ(CardVersion(u"Car A"), CString(c.pszCard));
        ThePage().SetRowState(0, Page::ROW_IDLE, FALSE);
        EXPECT_EQ(Cell(0, Page::COL_STATUS), CString(c.pszStatus));
    }
}

// The user picks the older of two offered versions in the row's editor, then installs the row:
// that version's package is downloaded and installed, and the card's record says so.
TEST_F(PageListTest, TheVersionChosenInTheRowsEditorIsTheOneInstalled)
{
    PutOnCardFolder(m_root + "card/", "CarA", "Car A", "V0.50");
    Installed().RefreshSoftList(TRUE, TRUE);
    Offer({{u"Car A", u"V2.00", u"2021", ServePackage("/a2.zip", "Car A", "V2.00")},
           {u"Car A", u"V1.00", u"2020", ServePackage("/a1.zip", "Car A", "V1.00")}});
    ASSERT_EQ(List().GetItemCount(), 1);
    ASSERT_EQ(Cell(0, Page::COL_VERSION), CString(u"V2.00"));

    CRect rc;
    List().GetSubItemRect(0, Page::COL_VERSION, LVIR_LABEL, rc);
    SimulateClick(List().m_hWnd, rc.CenterPoint());
    ASSERT_NE(List().GetEditor(), nullptr);
    CMyCombox& combo = List().GetEditor()->combo;
    ASSERT_EQ(combo.m_arrItems, (std::vector<CString>{u"V2.00", u"V1.00"}));
    combo.SetFocus();
    SimulateKey(combo.m_hWnd, VK_DOWN);
    PumpMessages();
    ASSERT_EQ(Cell(0, Page::COL_VERSION), CString(u"V1.00"));
    EXPECT_EQ(Cell(0, Page::COL_STATUS), CString(u"Need To Update"));

    Engine().GetDownLoadManger()->m_bPause = 1;
    ThePage().SendMessage(WM_LISTCTRL_BUTTONCLICK, 0, Page::COL_OPERATION);
    {
        const UPDATE_ITEM* pTask = FindDownloadTask(0);
        ASSERT_NE(pTask, nullptr);
        EXPECT_EQ(pTask->strNewVersion, CString(u"V1.00"));
        EXPECT_EQ(pTask->strURL, CString::FromUtf8(m_http.Url("/a1.zip")));
        EXPECT_EQ(pTask->strCardVersion, CString(u"V0.50"));
    }
    Engine().GetDownLoadManger()->m_bPause = 0;
    Engine().GetDownLoadManger()->StartNextThread();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Cell(0, Page::COL_STATUS) == u"Installed"; }, 30000))
        << Cell(0, Page::COL_STATUS).ToUtf8();
    EXPECT_EQ(CardVersion(u"Car A"), CString(u"V1.00"));
    std::ifstream version(m_root + "card/Scan/CarA/Version.txt");
    std::string strLine;
    std::getline(version, strLine);
    EXPECT_EQ(strLine, "V1.00\r");
    for (const HTTP_LOGGED_REQUEST& r : m_http.Requests())
        EXPECT_NE(r.target, "/a2.zip");
}

// Car A's package is not published yet: the server's error page ("Not Found\n") gives the row a
// size of 10 and the download fails. Once the package is published, the row queued again while
// Car B downloads starts afresh and installs.
TEST_F(PageListTest, ARowQueuedAgainAfterItsDownloadFailedInstallsOnceThePackageIsPublished)
{
    Offer({{u"Car A", u"V2.00", u"2021", "/a.zip", 0}, {u"Car B", u"V3.00", u"2020", SlowPackage("/b.zip"), 0}});
    ASSERT_EQ(List().GetItemCount(), 2);
    ASSERT_TRUE(ThePage().WaitSizeQuery(20000));
    PumpMessages();
    ASSERT_EQ(ThePage().FindItemByRow(0)->m_dwSize, 10u);
    auto click = [&](int nRow) { ThePage().SendMessage(WM_LISTCTRL_BUTTONCLICK, nRow, Page::COL_OPERATION); };
    auto ended = [&] {
        const CString strStatus = Cell(0, Page::COL_STATUS);
        return strStatus == u"Installed" || strStatus == u"Download Failed" || strStatus == u"Install Failed";
    };
    click(0);
    ASSERT_TRUE(PumpMessagesUntil(ended, 20000));
    ASSERT_EQ(Cell(0, Page::COL_STATUS), CString(u"Download Failed"));

    ServePackage("/a.zip", "Car A", "V2.00");
    click(1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return Engine().GetTaskState(1) == US_DOWNLOADING; }, 20000));
    click(0);
    ASSERT_EQ(Cell(0, Page::COL_STATUS), CString(u"Waiting For Download"));
    // Car B makes way (the failure left room for one download at a time).
    click(1);
    ASSERT_TRUE(PumpMessagesUntil(ended, 30000));
    EXPECT_EQ(Cell(0, Page::COL_STATUS), CString(u"Installed"));
    EXPECT_EQ(CardVersion(u"Car A"), CString(u"V2.00"));
    std::ifstream version(m_root + "card/Scan/CarA/Version.txt");
    std::string strLine;
    std::getline(version, strLine);
    EXPECT_EQ(strLine, "V2.00\r");
}

// The size query's answer for a row (the error page's 10 bytes) comes in only after the row's
// download failed: the row does not take it, and its next task asks the server afresh.
TEST_F(PageListTest, ASizeThatComesInAfterTheRowFailedIsNotTaken)
{
    Offer({{u"Car A", u"V2.00", u"2021", "/a.zip", 0}});
    // The query's answer is posted; nothing is dispatched until the failure has been handled.
    ASSERT_TRUE(vexa_test::WaitUntil([&] { return ThePage().WaitSizeQuery(0) != FALSE; }));
    ASSERT_EQ(ThePage().FindItemByRow(0)->m_dwSize, 0u);
    ThePage().SendMessage(WM_DOWNLOAD_REMOVED, 0, 0);
    PumpMessages();
    Engine().GetDownLoadManger()->m_bPause = 1;
    ThePage().SendMessage(WM_LISTCTRL_BUTTONCLICK, 0, Page::COL_OPERATION);
    const UPDATE_ITEM* pTask = FindDownloadTask(0);
    ASSERT_NE(pTask, nullptr);
    EXPECT_EQ(pTask->nSize, 0);
}

// Install Selected asks for a card only when a row other than this program's own is checked.
TEST_F(PageListTest, OnlyThisProgramsOwnRowNeedsNoCard)
{
    struct CASE {
        const char* name;
        bool bVehicleRow;  // the vehicle software row checked too
        size_t nBoxes;
        bool bOwnQueued;
    };
    const CASE cases[] = {
        {"this program's row alone", false, 0, true},
        {"this program's row and a vehicle row", true, 1, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        m_drives.SetDrives({});
        OpenDialog();
        ASSERT_TRUE(theApp.m_strCardPath.IsEmpty());
        vexa_test::ClearSoftItems();
        Offer({{u"Vexa RI Zedu PC", u"V9.00", u"2022", SlowPackage("/pc.zip")}, {u"Car A", u"V2.00", u"2021", ""}});
        ASSERT_EQ(List().GetItemCount(), 2);
        ASSERT_EQ(ThePage().m_nPcSuitRow, 0);
        for (int r = 0; r < (c.bVehicleRow ? 2 : 1); ++r) {
            List().SetRowCheck(r, TRUE);
            List().SetCellCheck(r, Page::COL_NAME, TRUE);
        }
        CMessageBoxRecorder boxes;
        ThePage().OnBnClickedButtonDownload();
        ASSERT_EQ(boxes.Count(), c.nBoxes);
        if (c.nBoxes) {
            EXPECT_EQ(boxes.Last().strText, CString(u"Please insert SD Card."));
        }
        if (c.bOwnQueued)
            EXPECT_TRUE(vexa_test::EngineHolds(Engine(), 0));
        else
            EXPECT_EQ(Engine().GetTaskState(0), US_UNKNOWN);
        EXPECT_EQ(Engine().GetTaskState(1), US_UNKNOWN);
    }
}

// The active panel: "%d of %d Downloaded" counts the tasks past their download, "%d of %d
// installed" the finished ones; each bar is dark green at 100 percent and light green below,
// chosen by its own percentage.
TEST_F(PageListTest, ActivePanelCountersAndBarColours)
{
    struct CASE {
        int nDownloads, nInstalls, nFinished;
        int nDownloadPercent, nInstallPercent;
        const char16_t* pszDownloaded;
        const char16_t* pszInstalled;
    };
    const CASE cases[] = {
        {1, 2, 1, 100, 40, u"3 of 4 Downloaded", u"1 of 4 installed"},
        {3, 0, 2, 40, 100, u"2 of 5 Downloaded", u"2 of 5 installed"},
    };
    const COLORREF kFull = 0x00008000, kPart = 0x005AC680, kBack = 0x00DEDEDE;
    for (const CASE& c : cases) {
        SCOPED_TRACE(CString(c.pszDownloaded).ToUtf8());
        OpenDialog();
        CUpdateManger& e = Engine();
        InterlockedExchange(&e.GetDownLoadManger()->m_bPause, 1);
        int nID = 100;
        UPDATE_ITEM task;
        for (int i = 0; i < c.nDownloads; ++i) {
            task.nID = nID++;
            ASSERT_TRUE(e.GetDownLoadManger()->AddTaskCopy(task));
        }
        // The install manager has not been started: its tasks wait.
        for (int i = 0; i < c.nInstalls; ++i) {
            task.nID = nID++;
            ASSERT_TRUE(e.GetInstallManger()->AddTaskCopy(task));
        }
        {
            CSingleLock lock(&e.m_csFinished, TRUE);
            for (int i = 0; i < c.nFinished; ++i) {
                task.nID = nID++;
                e.m_lstFinished.push_back(new UPDATE_ITEM(task));
            }
        }
        const int nTotal = c.nDownloads + c.nInstalls + c.nFinished;
        InterlockedExchange(&e.m_nDownloadSum, c.nDownloadPercent * nTotal);
        InterlockedExchange(&e.m_nInstallSum, c.nInstallPercent * nTotal);
        ASSERT_EQ(e.GetTotalCount(), nTotal);
        ThePage().ShowRunState(TRUE);
        PumpMessages();

        const HWND hPage = ThePage().GetSafeHwnd();
        auto barAt = [&](const CRect& rcBar, int nPercent) {
            return GetWindowPixel(hPage, rcBar.left + rcBar.Width() * nPercent / 100 - 3, rcBar.CenterPoint().y);
        };
        const CRect rcDownload = ThePage().m_rcDownloadBar, rcInstall = ThePage().m_rcInstallBar;
        EXPECT_EQ(barAt(rcDownload, c.nDownloadPercent), c.nDownloadPercent == 100 ? kFull : kPart);
        EXPECT_EQ(barAt(rcInstall, c.nInstallPercent), c.nInstallPercent == 100 ? kFull : kPart);
        const CRect& rcShort = c.nDownloadPercent < 100 ? rcDownload : rcInstall;
        EXPECT_EQ(barAt(rcShort, 70), kBack);

        // The counters as drawn, against the expected texts drawn by the test in the panel's font.
        CClientDC dcPage(&ThePage());
        CDC dcRef;
        ASSERT_TRUE(dcRef.CreateCompatibleDC(&dcPage));
        CBitmap bmp;
        ASSERT_TRUE(bmp.CreateCompatibleBitmap(&dcPage, 700, 100));
        CBitmap* pOldBitmap = dcRef.SelectObject(&bmp);
        CFont font;
        ASSERT_TRUE(font.CreateFont(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial"));
        CFont* pOldFont = dcRef.SelectObject(&font);
        dcRef.FillSolidRect(0, 0, 700, 100, 0x00FFFFFF);
        dcRef.SetBkMode(TRANSPARENT);
        dcRef.SetTextColor(0);
        const std::pair<CRect, const char16_t*> counters[] = {{ThePage().m_rcDownloadCounter, c.pszDownloaded},
                                                              {ThePage().m_rcInstallCounter, c.pszInstalled}};
        for (const auto& [rcCounter, pszText] : counters) {
            CRect rc = rcCounter;
            dcRef.DrawText(CString(pszText), &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
        }
        for (const auto& [rcCounter, pszText] : counters) {
            int nDiffer = 0, nText = 0;
            for (int y = std::max(0, static_cast<int>(rcCounter.top)); y < rcCounter.bottom; ++y)
                for (int x = rcCounter.left; x < rcCounter.right; ++x) {
                    nDiffer += GetWindowPixel(hPage, x, y) != dcRef.GetPixel(x, y) ? 1 : 0;
                    nText += dcRef.GetPixel(x, y) == 0x00000000u ? 1 : 0;
                }
            EXPECT_EQ(nDiffer, 0) << CString(pszText).ToUtf8();
            EXPECT_GT(nText, 0);
        }
        dcRef.SelectObject(pOldFont);
        dcRef.SelectObject(pOldBitmap);
    }
}

// A failed install shows on the installed-software page at once.
TEST_F(PageListTest, FailedInstallRefreshesTheInstalledPage)
{
    PutOnCardFolder(m_root + "card/", "CarA", "CAR A", "V1.00");
    Installed().RefreshSoftList(TRUE, TRUE);
    ASSERT_EQ(Installed().m_listctrl.GetItemCount(), 1);
    ASSERT_EQ(Installed().m_listctrl.GetCellText(0, CPropertyPageSoftManage::COL_STATE), CString(u"Installed"));
    Offer({{u"CAR A", u"V2.00", u"2021", ""}});
    ASSERT_EQ(List().GetItemCount(), 1);
    ThePage().SendMessage(WM_INSTALL_REMOVED, 0, 0);
    EXPECT_EQ(Cell(0, Page::COL_STATUS), CString(u"Install Failed"));
    EXPECT_EQ(Installed().m_listctrl.GetCellText(0, CPropertyPageSoftManage::COL_STATE), CString(u"Install Failed"));
}

// Choosing a card in the drive box scans it and rebuilds both pages from what it holds.
TEST_F(PageListTest, ChoosingADriveRescansAndRebuildsThePages)
{
    const std::string other = m_root + "other/";
    std::filesystem::create_directories(other + "Scan");
    PutOnCardFolder(m_root + "card/", "CarA", "Car A", "V2.00");
    PutOnCardFolder(other, "CarB", "Car B", "V1.00");
    m_drives.SetDrives({DRIVE_INFO{Card(), DRIVE_REMOVABLE}, DRIVE_INFO{CString::FromUtf8(other), DRIVE_REMOVABLE}});
    OpenDialog();
    struct CASE {
        std::string card;
        const char16_t* pszSoft;  // the installed page's one row
        const char16_t* pszCarA;  // the update row of Car A, null: none
        const char16_t* pszCarB;
    };
    const CASE cases[] = {
        {m_root + "card/", u"Car A", nullptr, u"Need To Install"},
        {other, u"Car B", u"Need To Install", nullptr},
        {m_root + "card/", u"Car A", nullptr, u"Need To Install"},
    };
    bool bOffered = false;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.card);
        const auto it =
            std::find(m_dlg->m_vecDrives.begin(), m_dlg->m_vecDrives.end(), CString::FromUtf8(c.card));
        ASSERT_NE(it, m_dlg->m_vecDrives.end());
        m_dlg->m_cmbDisk.SetCurSel(static_cast<int>(it - m_dlg->m_vecDrives.begin()));
        m_dlg->OnSelchangeDiskCombo();
        if (!bOffered) {
            // Each card already holds one of the two offers.
            Offer({{u"Car A", u"V2.00", u"2021", ""}, {u"Car B", u"V1.00", u"2020", ""}});
            bOffered = true;
        }
        PumpMessages();
        ASSERT_EQ(theApp.m_strCardPath, CString::FromUtf8(c.card));
        ASSERT_EQ(Installed().m_listctrl.GetItemCount(), 1);
        EXPECT_EQ(Installed().m_listctrl.GetCellText(0, CPropertyPageSoftManage::COL_NAME), CString(c.pszSoft));
        auto status = [&](const char16_t* pszName) -> CString {
            for (int r = 0; r < List().GetItemCount(); ++r)
                if (Cell(r, Page::COL_NAME) == pszName)
                    return Cell(r, Page::COL_STATUS);
            return CString(u"(no row)");
        };
        EXPECT_EQ(status(u"Car A"), CString(c.pszCarA ? c.pszCarA : u"(no row)"));
        EXPECT_EQ(status(u"Car B"), CString(c.pszCarB ? c.pszCarB : u"(no row)"));
    }
}

// The free-space text counts every free byte of the card, the ones kept for the system too.
TEST_F(PageListTest, FreeSpaceTextCountsAllFreeBytes)
{
    auto megabytes = [&](bool bAll) {
        struct statvfs vfs {};
        EXPECT_EQ(statvfs((m_root + "card").c_str(), &vfs), 0);
        const unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        return static_cast<long long>((bAll ? vfs.f_bfree : vfs.f_bavail) * unit / 1048576);
    };
    const long long nAll = megabytes(true), nAvailable = megabytes(false);
    if (nAll - nAvailable < 64)
        GTEST_SKIP() << "the card's file system keeps no blocks for the system";
    ASSERT_TRUE(m_dlg->GetDiskSpace());
    CString strText;
    m_dlg->m_stcDiskSpace.GetWindowText(strText);
    const std::string text = strText.ToUtf8();
    const size_t nAt = text.find("Free:");
    ASSERT_NE(nAt, std::string::npos) << text;
    const long long nShown = std::stoll(text.substr(nAt + 5));
    // Other programs write meanwhile: closer to all free bytes than to those available.
    EXPECT_LT(std::llabs(nShown - nAll), std::llabs(nShown - nAvailable)) << text;
}

// Install Selected checks that the card's scan folder and the download folder can be written.
TEST_F(PageListTest, InstallSelectedChecksTheFoldersCanBeWritten)
{
    struct CASE {
        const char* name;
        std::string folder;  // made unchangeable; empty: none
        size_t nBoxes;
    };
    const CASE cases[] = {
        {"card's scan folder", m_root + "card/Scan", 1},
        {"download folder", m_root + "app", 1},
        {"both writable", "", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDialog();
        vexa_test::ClearSoftItems();
        Offer({{u"Car A", u"V2.00", u"2021", SlowPackage("/a.zip")}});
        ThePage().SelectAll(TRUE);
        std::unique_ptr<vexa_test::CImmutableFile> locked;
        if (!c.folder.empty()) {
            locked = std::make_unique<vexa_test::CImmutableFile>(c.folder);
            if (!locked->IsSet())
                GTEST_SKIP() << "the file system or the user cannot make a folder unchangeable";
        }
        CMessageBoxRecorder boxes;
        ThePage().OnBnClickedButtonDownload();
        ASSERT_EQ(boxes.Count(), c.nBoxes);
        if (c.nBoxes) {
            EXPECT_EQ(boxes.Last().strText,
                      CString(u"Update failed. Make sure your SD card is not full or write-protected?"));
        }
        if (c.nBoxes == 0)
            EXPECT_TRUE(vexa_test::EngineHolds(Engine(), 0));
        else
            EXPECT_EQ(Engine().GetTaskState(0), US_UNKNOWN);
        locked.reset();
        OpenDialog();
    }
}

// Closing the main window while a task runs stops the engine before the window goes.
TEST_F(PageListTest, ClosingWhileATaskRunsStopsTheEngine)
{
    Offer({{u"Car A", u"V2.00", u"2021", SlowPackage("/a.zip")}});
    ThePage().QueueRow(0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return Engine().GetTaskState(0) == US_DOWNLOADING; }, 30000));
    ASSERT_EQ(m_dlg->m_bTaskRunning, 1);
    m_dlg->m_bAskExit = 0;
    m_dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(Engine().GetDownloadCount(), 0);
    EXPECT_NE(Engine().GetTaskState(0), US_DOWNLOADING);
    EXPECT_NE(Engine().GetTaskState(0), US_WAIT_DOWNLOAD);
}

// Page Down and Page Up from several places: one row up first, then n x 41 pixels down or
// (n - 1) x 41 pixels up, n the rows per page (fewer when the list ends sooner); the list scrolls
// whole rows of 36 pixels, half a row rounding away from zero.
TEST_F(PageListTest, PageDownAndPageUpRowArithmetic)
{
    std::vector<OFFER> offers;
    std::vector<std::u16string> names;
    for (int i = 0; i < 40; ++i) {
        const std::string s = "Car " + std::to_string(100 + i);
        names.emplace_back(s.begin(), s.end());
    }
    for (const std::u16string& name : names)
        offers.push_back({name.c_str(), u"V1.00", name.c_str(), ""});
    Offer(offers);
    const int nCount = List().GetItemCount();
    ASSERT_EQ(nCount, 40);
    const int n = List().GetCountPerPage();
    ASSERT_GT(n, 2);
    const int nMaxTop = nCount - n;
    auto rows = [](int nPixels) { return (nPixels + 18) / 36; };
    struct CASE {
        int nTop;
        bool bUp;
    };
    const CASE cases[] = {{0, false}, {10, false}, {nMaxTop - 2, false}, {20, true}, {nMaxTop, true}, {3, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.nTop) + (c.bUp ? " up" : " down"));
        List().Scroll(CSize(0, -nCount * 36));
        List().Scroll(CSize(0, c.nTop * 36));
        PumpMessages();
        ASSERT_EQ(List().GetTopIndex(), c.nTop);
        int nRows = n;
        if (c.nTop + nRows > nCount)
            nRows = nCount - c.nTop;
        const int nAfterLineUp = std::max(0, c.nTop - 1);
        const int nExpected = c.bUp ? std::max(0, nAfterLineUp - rows((nRows - 1) * 41))
                                    : std::min(nMaxTop, nAfterLineUp + rows(nRows * 41));
        if (c.bUp)
            m_dlg->OnBnClickedButtonPageUp();
        else
            m_dlg->OnBnClickedButtonPageDown();
        PumpMessages();
        EXPECT_EQ(List().GetTopIndex(), nExpected);
    }
}

}  // namespace

// The main dialog counting how often a software list's arrival was acted on (the rows rebuilt,
// the installed page refreshed, the update prompt).
class CListCountingDlg : public CMainTestDlg {
public:
    int nListActions = 0;
    void PromptSoftwareUpdate() override { ++nListActions; }
};

TEST_F(PageListTest, ListsArrivingTogetherRebuildTheRowsOnceWithEveryItem)
{
    m_dlg.reset();
    auto owned = std::make_unique<CListCountingDlg>();
    CListCountingDlg& dlg = *owned;
    m_dlg = std::move(owned);
    ASSERT_TRUE(dlg.Create(CNetWorkVexa_UpdateDlg::IDD));
    PumpMessages();
    const int nBefore = dlg.nListActions;

    // Three lists waiting together, as the socket hands their frames over.
    std::vector<std::u16string> names;
    for (int nList = 0; nList < 3; ++nList) {
        std::vector<vexa::test::SOFT_ITEM> items;
        for (int i = 0; i < 4; ++i) {
            names.push_back(u"CAR" + std::u16string(1, u'A' + nList) + std::u16string(1, u'0' + i));
            items.push_back({names.back(), u"soft/car.zip", u"V1.00", u"2021-01-01", u"m"});
        }
        ASSERT_TRUE(vexa_test::PostSocketFrame(dlg, vexa::test::SoftListReply(items)));
    }
    PumpMessages();

    EXPECT_EQ(dlg.nListActions - nBefore, 1);
    EXPECT_EQ(theApp.m_nLoginState, LS_LIST_RECEIVED);
    ASSERT_EQ(List().GetItemCount(), 12);
    std::vector<std::u16string> shown;
    for (int r = 0; r < List().GetItemCount(); ++r)
        shown.push_back(std::u16string(Cell(r, Page::COL_NAME).GetString()));
    std::sort(shown.begin(), shown.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(shown, names);
}
