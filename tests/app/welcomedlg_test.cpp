// The start-up splash: the busy dots, the picture per language, Exit, and ShowWelcome /
// CloseWelcome of the application object.
#include "app/welcomedlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_ui_teardown.h"
#include "appmessages.h"
#include "networkvexa_update.h"
#include "platform/core/clock.h"
#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "services/public.h"
#include "support/window_layer_test.h"

namespace {

// The main dialog as the splash sees it: a window that counts WM_WELCOME_EXIT.
class CMainWnd : public CWnd {
public:
    // This is the window the splash reports to. Creating it in the constructor gives it a handle
    // before the test stores it in theApp.m_pMainWnd.
    CMainWnd() { CreateEx(0, nullptr, u"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    int nExit = 0;
    afx_msg LRESULT OnWelcomeExit(WPARAM, LPARAM)
    {
        ++nExit;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainWnd, CWnd)
    ON_MESSAGE(WM_WELCOME_EXIT, OnWelcomeExit)
END_MESSAGE_MAP()

class WelcomeDlgTest : public vexa_test::CWindowLayerTest {
protected:
    void TearDown() override
    {
        theApp.CloseWelcome();
        theApp.m_pMainWnd = nullptr;
        vexa_test::CWindowLayerTest::TearDown();
    }
    // Step sends one animation tick synchronously, so m_nFrame has advanced when the call returns
    // and no real timer is needed.
    static void Step(CWelcomeDlg& dlg) { dlg.SendMessage(WM_TIMER, CWelcomeDlg::IDT_WELCOME_ANIM, 0); }
};

}  // namespace

TEST(BusyDotsTest, TrailingDotsWrapToTheEndOfThePath)
{
    struct CASE {
        int frame;
        int expected[3];
    };
    // GetDotIndexes gives the lead dot and then two trailing dots, each one index further back on
    // the 57-point path (0 to 56). Below 0 the index wraps to 56: frame 1 gives 1, 0, 56, and
    // frame 0 gives 0, 56, 55.
    const CASE cases[] = {{3, {3, 2, 1}}, {1, {1, 0, 56}}, {0, {0, 56, 55}}, {56, {56, 55, 54}}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.frame);
        int indexes[3];
        CWelcomeDlg::GetDotIndexes(c.frame, indexes);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(indexes[i], c.expected[i]);
    }
}

TEST(BusyDotsTest, EveryDotLiesInTheRepaintedArea)
{
    const CRect rcArea = CWelcomeDlg::GetDotArea();
    for (const POINT& pt : BUSY_DOT_PATH) {
        EXPECT_TRUE(rcArea.PtInRect(CPoint(pt.x, pt.y)));
        // Each dot is checked as a 10-by-10 square whose right and bottom edges must also lie
        // inside the repaint area, not just its corner.
        EXPECT_LE(pt.x + 10, rcArea.right);
        EXPECT_LE(pt.y + 10, rcArea.bottom);
    }
    EXPECT_EQ(BUSY_DOT_PATH[0].x, 335);
    EXPECT_EQ(BUSY_DOT_PATH[56].x, 539);
}

// The language code is matched without regard to case. "cn" and "hk" each get their own picture,
// and any other code, the empty one included, falls back to the "en" picture in UpdRes/ beside the
// module.
TEST(WelcomeBackgroundTest, PictureFollowsTheLanguageCode)
{
    struct CASE {
        const char16_t* code;
        const char* file;
    };
    const CASE cases[] = {
        {u"cn", "check_Druvon_wait_cn.bmp"}, {u"CN", "check_Druvon_wait_cn.bmp"}, {u"hk", "check_Druvon_wait_hk.bmp"},
        {u"Hk", "check_Druvon_wait_hk.bmp"}, {u"en", "check_Druvon_wait_en.bmp"}, {u"de", "check_Druvon_wait_en.bmp"},
        {u"", "check_Druvon_wait_en.bmp"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(CString(c.code).ToUtf8());
        EXPECT_EQ(CWelcomeDlg::GetBackgroundFile(c.code).ToUtf8(), (GetModuleDir() + u"UpdRes/").ToUtf8() + c.file);
    }
}

TEST_F(WelcomeDlgTest, ShowAndCloseWelcome)
{
    theApp.ShowWelcome();
    CWelcomeDlg* pFirst = theApp.m_pWelcomeDlg;
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->IsWindowVisible());
    CRect rc;
    pFirst->GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 800);
    EXPECT_EQ(rc.Height(), 480);
    // The splash is 800 by 480 and centred horizontally: its left edge is half of the screen width
    // less 800.
    EXPECT_EQ(rc.left, (GetSystemMetrics(SM_CXSCREEN) - 800) / 2);
    // The splash starts at frame 3. A full round of BUSY_DOT_COUNT steps in FramesRunRoundThePath
    // returns it to this frame.
    EXPECT_EQ(pFirst->m_nFrame, 3);
    EXPECT_EQ(pFirst->m_btnExit.GetSafeHwnd() != nullptr, true);
    CString strExit;
    pFirst->m_btnExit.GetWindowText(strExit);
    EXPECT_EQ(strExit.ToUtf8(), "Exit");

    // A second show replaces the first splash.
    const HWND hFirst = pFirst->GetSafeHwnd();
    theApp.ShowWelcome();
    EXPECT_FALSE(::IsWindow(hFirst));
    ASSERT_NE(theApp.m_pWelcomeDlg, nullptr);
    const HWND hSecond = theApp.m_pWelcomeDlg->GetSafeHwnd();
    theApp.CloseWelcome();
    EXPECT_EQ(theApp.m_pWelcomeDlg, nullptr);
    EXPECT_FALSE(::IsWindow(hSecond));
    // A second close, with no splash left, must do nothing harmful.
    theApp.CloseWelcome();  // nothing left to close
}

TEST_F(WelcomeDlgTest, FramesRunRoundThePath)
{
    theApp.ShowWelcome();
    CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
    // BUSY_DOT_COUNT steps bring the frame back to where it started. From the last index, 56, the
    // next step wraps to 0.
    for (int i = 0; i < BUSY_DOT_COUNT; ++i)
        Step(dlg);
    EXPECT_EQ(dlg.m_nFrame, 3);
    dlg.m_nFrame = 56;
    Step(dlg);
    EXPECT_EQ(dlg.m_nFrame, 0);
    Step(dlg);
    EXPECT_EQ(dlg.m_nFrame, 1);
    // Other timers leave the frame alone.
    dlg.SendMessage(WM_TIMER, 999, 0);
    EXPECT_EQ(dlg.m_nFrame, 1);
}

TEST_F(WelcomeDlgTest, ExitTellsTheMainWindowOnce)
{
    CMainWnd main;
    theApp.m_pMainWnd = &main;
    theApp.ShowWelcome();
    CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
    PumpMessages();
    CRect rc;
    dlg.m_btnExit.GetClientRect(&rc);
    // The first click sends WM_WELCOME_EXIT once and disables the button. The second click, on the
    // disabled button, delivers nothing, so the count stays at 1.
    SimulateClick(dlg.m_btnExit.GetSafeHwnd(), rc.CenterPoint());
    PumpMessages();
    EXPECT_EQ(main.nExit, 1);
    EXPECT_FALSE(dlg.m_btnExit.IsWindowEnabled());
    SimulateClick(dlg.m_btnExit.GetSafeHwnd(), rc.CenterPoint());
    PumpMessages();
    EXPECT_EQ(main.nExit, 1);
}

TEST_F(WelcomeDlgTest, ExitWithoutMainWindowOnlyDisablesTheButton)
{
    theApp.ShowWelcome();
    CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
    // The click is sent as a real BN_CLICKED would arrive, with the button's handle in lParam.
    // With no main window set, the only effect left is the disabled button.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CWelcomeDlg::IDC_EXIT, BN_CLICKED),
                    reinterpret_cast<LPARAM>(dlg.m_btnExit.GetSafeHwnd()));
    EXPECT_FALSE(dlg.m_btnExit.IsWindowEnabled());
}

TEST_F(WelcomeDlgTest, DotsMoveAndRenderedPicture)
{
    // Time stands still: only the steps below move the dots, however slowly the test runs.
    CFakeClock clock;
    // The fake clock never advances, so the animation timer cannot fire during the test. Only the
    // Step calls below move the dots.
    CClockOverride useClock(&clock);
    theApp.ShowWelcome();
    CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
    PumpMessages();
    const POINT pt = BUSY_DOT_PATH[3];
    // Pixel (4, 4) inside the dot square at path index 3 holds the lead dot's colour at the
    // starting frame.
    const COLORREF clrDot = GetWindowPixel(dlg.GetSafeHwnd(), pt.x + 4, pt.y + 4);
    const std::filesystem::path dir = std::filesystem::path(VEXA_BINARY_DIR) / "png";
    std::filesystem::create_directories(dir);
    // A PNG of the splash is written under the build directory, so the drawing can be inspected by
    // eye.
    EXPECT_TRUE(SaveWindowPng(dlg.GetSafeHwnd(), CString::FromUtf8((dir / "welcomedlg.png").string())));
    for (int i = 0; i < 10; ++i)
        Step(dlg);
    PumpMessages();
    // Ten steps move the lead from index 3 to 13. The old spot no longer shows the dot colour, and
    // the new one does.
    EXPECT_NE(GetWindowPixel(dlg.GetSafeHwnd(), pt.x + 4, pt.y + 4), clrDot);
    const POINT lead = BUSY_DOT_PATH[13];
    EXPECT_EQ(GetWindowPixel(dlg.GetSafeHwnd(), lead.x + 4, lead.y + 4), clrDot);
}
