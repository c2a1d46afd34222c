// The status panel's heading at the end of a run follows the rows' final states: a row that
// failed and was retried in the same run no longer names the run once it installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../app/app_ui_teardown.h"
#include "engine/updatemanger.h"
#include "download_page_setup.h"
#include "main_test_dlg.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "platform/core/drives.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/public.h"
#include "support/window_layer_test.h"

namespace {

const char16_t kSerial[] = u"986890000001";

// What the engine tells the page about one row, in the order of the run.
enum class STEP { DownloadFailed, InstallFailed, Installed, Paused };

class RunHeadingTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_root = m_dir + "/";
        m_savedAppDir = vexa_test::PrepareDownloadApp(m_root, kSerial);
        SetDriveProvider(&m_drives);
        m_drives.SetDrives({DRIVE_INFO{CString::FromUtf8(m_root + "card/"), DRIVE_REMOVABLE}});
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        PumpMessages();
        auto& vec = theApp.m_mapSoftItems[kSerial];
        for (const char16_t* pszName : {u"Car A", u"Car B"}) {
            auto* p = new LISTVIEWITEM;
            p->m_strTitle = pszName;
            p->m_strVer = u"V2.00";
            p->m_strPubDate = u"2021";
            p->m_dwSize = 1048576;
            p->m_strUrl = u"http://127.0.0.1:1/none.zip";
            vec.push_back(p);
        }
        Page().SendMessage(WM_REFRESH_SOFTLIST);
        ASSERT_EQ(Page().GetListCtrl().GetItemCount(), 2);
    }
    void TearDown() override
    {
        m_dlg.reset();
        SetDriveProvider(nullptr);
        vexa_test::RestoreDownloadApp(m_savedAppDir);
        CWindowLayerTest::TearDown();
    }
    CPropertyPageDownLoad& Page() { return *m_dlg->m_pageDownload; }

    // Reports the outcome as the engine's workers do, and lets the page handle it.
    void Report(int nRow, STEP step)
    {
        CUpdateManger& engine = *Page().GetUpdateManager();
        auto* pTask = new UPDATE_ITEM;
        pTask->nID = nRow;
        switch (step) {
            case STEP::DownloadFailed: engine.OnDownloadFailed(pTask); break;
            case STEP::InstallFailed: engine.OnInstallFailed(pTask); break;
            case STEP::Installed: engine.OnInstallComplete(pTask); break;
            case STEP::Paused: engine.OnDownloadStopped(pTask); break;
        }
        PumpMessages();
    }

    std::string m_root;
    CString m_savedAppDir;
    CTestDriveProvider m_drives;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CMainTestDlg> m_dlg;
};

TEST_F(RunHeadingTest, HeadingFollowsTheRowsFinalStates)
{
    struct CASE {
        const char* name;
        std::vector<std::pair<int, STEP>> steps;  // row and outcome, in order
        const char16_t* pszHeading;
    };
    const CASE cases[] = {
        {"every row installed", {{0, STEP::Installed}, {1, STEP::Installed}}, u"Update completed"},
        {"download failed, retried, installed",
         {{0, STEP::DownloadFailed}, {0, STEP::Installed}, {1, STEP::Installed}},
         u"Update completed"},
        {"install failed, retried, installed",
         {{1, STEP::InstallFailed}, {0, STEP::Installed}, {1, STEP::Installed}},
         u"Update completed"},
        {"failed, retried, paused", {{0, STEP::DownloadFailed}, {0, STEP::Paused}, {1, STEP::Installed}},
         u"Update completed"},
        {"a row stays failed", {{0, STEP::DownloadFailed}, {1, STEP::Installed}}, u"Download Failed"},
        {"the retry failed otherwise", {{0, STEP::DownloadFailed}, {0, STEP::InstallFailed}, {1, STEP::Installed}},
         u"Install Failed"},
        {"one row retried, the other failed",
         {{1, STEP::InstallFailed}, {0, STEP::DownloadFailed}, {1, STEP::Installed}},
         u"Download Failed"},
        // Two rows stay failed: the latest failure names the run.
        {"download failed, then install failed", {{0, STEP::DownloadFailed}, {1, STEP::InstallFailed}},
         u"Install Failed"},
        {"install failed, then download failed", {{1, STEP::InstallFailed}, {0, STEP::DownloadFailed}},
         u"Download Failed"},
        {"every row failed", {{0, STEP::DownloadFailed}, {1, STEP::DownloadFailed}}, u"Download Failed"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run starts from an idle engine.
        Page().BeginRunIfIdle();
        for (const auto& [nRow, step] : c.steps)
            Report(nRow, step);
        CUpdateManger& engine = *Page().GetUpdateManager();
        ASSERT_EQ(engine.GetTotalCount(), engine.GetFinishedCount());
        Page().DrawStatusPanel(TRUE);
        EXPECT_EQ(Page().m_strPanelTitle, CString(c.pszHeading));
    }
}

// A full repaint asked for is not lost when a partial one is asked for before the posted paint
// comes: the panel's frame and fill are drawn again over whatever covered them.
TEST_F(RunHeadingTest, AFullRepaintAskedForSurvivesALaterPartialOne)
{
    constexpr COLORREF kFrame = 0x000198FD, kFill = 0x00C0EAFF, kCover = RGB(10, 200, 30);
    const HWND hPage = Page().GetSafeHwnd();
    PumpMessages();
    ASSERT_EQ(GetWindowPixel(hPage, 10, 2), kFrame);
    ASSERT_EQ(GetWindowPixel(hPage, 12, 4), kFill);
    CDC* pDC = Page().GetDC();
    ASSERT_NE(pDC, nullptr);
    pDC->FillSolidRect(CRect(0, 0, 60, 20), kCover);
    Page().ReleaseDC(pDC);
    ASSERT_EQ(GetWindowPixel(hPage, 12, 4), kCover);
    Page().ShowRunState(TRUE);
    Page().ShowRunState(FALSE);
    PumpMessages();
    EXPECT_EQ(GetWindowPixel(hPage, 10, 2), kFrame);
    EXPECT_EQ(GetWindowPixel(hPage, 12, 4), kFill);
}

}  // namespace
