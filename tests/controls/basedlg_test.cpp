// The skinned dialog base drawn in a window: caption band, title, caption buttons and frame
// edges over the standard caption, their hover faces and presses.
#include "controls/basedlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "networkvexa_update.h"
#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/testing.h"

namespace {

constexpr UINT IDD_TEST_BASEDLG = 9901;
// The colour of the caption band; the tests compare pixels against it exactly.
constexpr COLORREF kBand = RGB(0, 61, 107);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class CTestBaseDlg : public CBaseDlg {
public:
    CTestBaseDlg() : CBaseDlg(IDD_TEST_BASEDLG) {}
    int m_nCancels = 0;
    int m_nMinimizes = 0;
    // Cancel only counts, so a press on the close button can be observed and the dialog stays
    // alive for TearDown.
    void OnCancel() override { ++m_nCancels; }

protected:
    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        // The system uses the low four bits of nID, so they are masked off before comparing with
        // SC_MINIMIZE. The base handler is not called, so the window is never really minimised.
        if ((nID & 0xFFF0) == SC_MINIMIZE)
            ++m_nMinimizes;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestBaseDlg, CBaseDlg)
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class BaseDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The account is set before Create because the title is built at construction; the first
        // test shows that a later change is not picked up.
        theApp.m_strAccount = u"alice";
        CDialogTemplate tpl;
        tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
        tpl.sizeClient = CSize(300, 200);
        RegisterDialogTemplate(IDD_TEST_BASEDLG, tpl);
        m_pDlg = new CTestBaseDlg;
        ASSERT_TRUE(m_pDlg->Create(IDD_TEST_BASEDLG));
        PumpMessages();
        // The window rectangle is taken once. Screen relies on it, so the window must keep its
        // top-left corner; the resize test moves it with the same left and top.
        m_pDlg->GetWindowRect(&m_rcWindow);
    }
    void TearDown() override
    {
        m_pDlg->DestroyWindow();
        delete m_pDlg;
        PumpMessages();
        theApp.m_strAccount.Empty();
    }
    // At reads pixels relative to the whole window, frame and caption included, as coordinates
    // such as x 797 of the 800-wide window show.
    COLORREF At(int x, int y) const { return GetWindowPixel(m_pDlg->GetSafeHwnd(), x, y, FALSE); }
    CPoint Screen(CPoint pt) const { return CPoint(m_rcWindow.left + pt.x, m_rcWindow.top + pt.y); }
    void NcMessage(UINT message, CPoint windowPoint)
    {
        const CPoint pt = Screen(windowPoint);
        // Non-client mouse messages carry a hit-test code in wParam and the point in screen
        // coordinates, packed as two 16-bit halves in lParam.
        m_pDlg->SendMessage(message, HTCAPTION, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
        PumpMessages();
    }
    // An offset of (12, 9) falls inside a 25-by-18 caption button: the close button at (765, 2) is
    // hit at (777, 11).
    static CPoint Inside(const CRect& rc) { return CPoint(rc.left + 12, rc.top + 9); }

    CTestBaseDlg* m_pDlg = nullptr;
    CRect m_rcWindow;
};

TEST_F(BaseDlgTest, TheTitleNamesTheVersionAndTheAccountOfItsConstruction)
{
    EXPECT_EQ(m_pDlg->m_strTitle, u"Orvane Vexa Update " + theApp.m_strClientVersion + u"  :alice");
    theApp.m_strAccount = u"bob";
    EXPECT_EQ(m_pDlg->m_strTitle, u"Orvane Vexa Update " + theApp.m_strClientVersion + u"  :alice");
}

TEST_F(BaseDlgTest, TheWindowTakesTheSharedRectangleAndTheButtonsSitAtTheRight)
{
    EXPECT_EQ(m_rcWindow.Width(), 800);
    EXPECT_EQ(m_rcWindow.Height(), 480);
    // The buttons are 25 wide at y 2 to 20, and the rightmost one ends 10 pixels from the right
    // edge: 800 - 10 = 790.
    EXPECT_TRUE(m_pDlg->m_rcMin == CRect(715, 2, 740, 20));
    EXPECT_TRUE(m_pDlg->m_rcMax == CRect(740, 2, 765, 20));
    EXPECT_TRUE(m_pDlg->m_rcClose == CRect(765, 2, 790, 20));
}

TEST_F(BaseDlgTest, BandTitleButtonsAndFrameArePainted)
{
    const std::filesystem::path dir = std::filesystem::path(VEXA_BINARY_DIR) / "png";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SaveWindowPng(m_pDlg->GetSafeHwnd(), CString::FromUtf8((dir / "basedlg.png").string())));

    // The band across the top, below the title's reach and left of the buttons.
    EXPECT_EQ(At(600, 1), kBand);
    // The band reaches at least 4 rows below the height of a caption button.
    EXPECT_EQ(At(600, GetSystemMetrics(SM_CYSIZE) + 4), kBand);
    // The title: white text from x 15 on, inside the band.
    int white = 0;
    for (int y = 0; y < GetSystemMetrics(SM_CYSIZE) + 5; ++y)
        for (int x = 15; x < 500; ++x)
            white += At(x, y) == kWhite;
    EXPECT_GT(white, 50);
    // No white pixel appears in column 14 over the band's rows, so the title begins at x 15.
    for (int y = 0; y < 27; ++y)
        EXPECT_NE(At(14, y), kWhite) << y;
    // The close button's white cross, and the minimise bar.
    int cross = 0;
    for (int y = 2; y < 26; ++y)
        for (int x = 765; x < 790; ++x)
            cross += At(x, y) == kWhite;
    EXPECT_GT(cross, 10);
    // A white point at (725, 16), low in the minimise button, is the minimise bar.
    EXPECT_EQ(At(715 + 10, 2 + 14), kWhite);
    // Frame edges: left, right, bottom.
    EXPECT_NE(At(1, 200), At(400, 200));
    EXPECT_NE(At(797, 200), At(400, 200));
    EXPECT_NE(At(400, 477), At(400, 200));
}

TEST_F(BaseDlgTest, HoveringTheCloseButtonShowsItsHoverFace)
{
    const CPoint inClose = Inside(m_pDlg->m_rcClose);
    const COLORREF normal = At(m_pDlg->m_rcClose.left + 4, m_pDlg->m_rcClose.top + 4);
    NcMessage(WM_NCMOUSEMOVE, inClose);
    const COLORREF hover = At(m_pDlg->m_rcClose.left + 4, m_pDlg->m_rcClose.top + 4);
    EXPECT_NE(hover, normal);
    // The hover face of the close button is red: its red channel is above 150.
    EXPECT_GT(GetRValue(hover), 150);  // the red face
    // Moving to (300, 10), which is on the band but off the buttons, brings back the normal face.
    NcMessage(WM_NCMOUSEMOVE, CPoint(300, 10));
    EXPECT_EQ(At(m_pDlg->m_rcClose.left + 4, m_pDlg->m_rcClose.top + 4), normal);
}

TEST_F(BaseDlgTest, PressesOnTheCaptionButtons)
{
    // A press on the maximise button neither minimises nor cancels.
    NcMessage(WM_NCLBUTTONDOWN, Inside(m_pDlg->m_rcMax));
    EXPECT_EQ(m_pDlg->m_nCancels, 0);
    EXPECT_EQ(m_pDlg->m_nMinimizes, 0);
    NcMessage(WM_NCLBUTTONDOWN, Inside(m_pDlg->m_rcMin));
    EXPECT_EQ(m_pDlg->m_nMinimizes, 1);
    NcMessage(WM_NCLBUTTONDOWN, Inside(m_pDlg->m_rcClose));
    EXPECT_EQ(m_pDlg->m_nCancels, 1);
}

TEST_F(BaseDlgTest, CaptionButtonsFollowEverySizeChange)
{
    const struct {
        int cx;
        int cy;
    } sizes[] = {{410, 300}, {600, 200}, {800, 480}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.cx);
        m_pDlg->MoveWindow(m_rcWindow.left, m_rcWindow.top, size.cx, size.cy, TRUE);
        PumpMessages();
        // The rectangles follow the width: for cx 410, minimise is 325 to 350, maximise 350 to 375
        // and close 375 to 400.
        EXPECT_EQ(m_pDlg->m_rcMin, CRect(size.cx - 85, 2, size.cx - 60, 20));
        EXPECT_EQ(m_pDlg->m_rcMax, CRect(size.cx - 60, 2, size.cx - 35, 20));
        EXPECT_EQ(m_pDlg->m_rcClose, CRect(size.cx - 35, 2, size.cx - 10, 20));
        // The close button's white cross is painted where it is pressed.
        int cross = 0;
        for (int y = 2; y < 20; ++y)
            for (int x = size.cx - 35; x < size.cx - 10; ++x)
                cross += At(x, y) == kWhite;
        EXPECT_GT(cross, 10);
    }
    // A button switched off stays off at any size.
    m_pDlg->SetTitleButtons(TRUE, FALSE, TRUE);
    m_pDlg->MoveWindow(m_rcWindow.left, m_rcWindow.top, 500, 300, TRUE);
    PumpMessages();
    // The switched-off maximise button is parked at (-100, -100, -100, -100), an empty rectangle
    // off the window. The close button keeps its place at 500 - 35 = 465.
    EXPECT_EQ(m_pDlg->m_rcMax, CRect(-100, -100, -100, -100));
    EXPECT_EQ(m_pDlg->m_rcClose, CRect(465, 2, 490, 20));
}

TEST_F(BaseDlgTest, TheBandShowsTheWindowsPresentTitle)
{
    // The rightmost white pixel of the title in the band, left of the caption buttons.
    auto titleRight = [&] {
        int right = 0;
        for (int y = 0; y < GetSystemMetrics(SM_CYSIZE) + 5; ++y)
            for (int x = 15; x < 700; ++x)
                if (At(x, y) == kWhite)
                    right = std::max(right, x);
        return right;
    };
    // The band shows the present window text; only at creation is that the m_strTitle built at
    // construction.
    EXPECT_EQ(m_pDlg->GetBandTitle(), m_pDlg->m_strTitle);
    m_pDlg->SetWindowText(u"Vexa RI Zedu V4.00  (S/N:986890000001) with a long tail of text");
    PumpMessages();
    EXPECT_EQ(m_pDlg->GetBandTitle(), u"Vexa RI Zedu V4.00  (S/N:986890000001) with a long tail of text");
    const int nLong = titleRight();
    m_pDlg->SetWindowText(u"Vexa");
    PumpMessages();
    EXPECT_EQ(m_pDlg->GetBandTitle(), u"Vexa");
    const int nShort = titleRight();
    EXPECT_GT(nShort, 15);
    // The long title must end at least 200 pixels further right than "Vexa", so the band really
    // redraws the text it shows.
    EXPECT_GT(nLong, nShort + 200);
}

TEST_F(BaseDlgTest, ActivationRepaintsTheBandOverTheStandardCaption)
{
    // Whatever the default non-client painting would do, the band is back after activation.
    CDC* pDC = m_pDlg->GetWindowDC();
    // The band is overwritten with another colour through the window DC, and WM_NCACTIVATE must
    // paint it back.
    pDC->FillSolidRect(CRect(0, 0, 800, 27), RGB(1, 2, 3));
    m_pDlg->ReleaseDC(pDC);
    m_pDlg->SendMessage(WM_NCACTIVATE, TRUE);
    PumpMessages();
    EXPECT_EQ(At(600, 1), kBand);
}

TEST_F(BaseDlgTest, ThePublicTitleIsABandWithTheTitleCentred)
{
    CDC* pDC = m_pDlg->GetDC();
    m_pDlg->DrawPublicTitle(pDC);
    m_pDlg->ReleaseDC(pDC);
    const HWND hWnd = m_pDlg->GetSafeHwnd();
    // DrawPublicTitle paints the band into the client area at least down to row 39. Its white text
    // is centred on x 400 to within 4 pixels.
    EXPECT_EQ(GetWindowPixel(hWnd, 5, 5), kBand);
    EXPECT_EQ(GetWindowPixel(hWnd, 5, 39), kBand);
    int left = 800;
    int right = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 800; ++x)
            if (GetWindowPixel(hWnd, x, y) == kWhite) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LT(left, right);
    EXPECT_NEAR((left + right) / 2.0, 400.0, 4.0);
}

TEST_F(BaseDlgTest, TheTrayIconCarriesTheTitleAndItsDoubleClickHidesAndShowsTheDialog)
{
    // The recorder captures the notify-area calls, so the icon's data can be read back and clicks
    // can be delivered to it.
    CNotifyAreaRecorder area;
    ASSERT_TRUE(m_pDlg->TrayIcon(TRUE));
    ASSERT_EQ(area.Icons().size(), 1u);
    const NOTIFYICONDATAW icon = area.Icons()[0];
    EXPECT_EQ(icon.hWnd, m_pDlg->m_hWnd);
    EXPECT_EQ(icon.uID, 157u);
    EXPECT_EQ(icon.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icon.uCallbackMessage, UINT(WM_USER + 11));
    EXPECT_EQ(icon.hIcon, m_pDlg->m_hIcon);
    EXPECT_EQ(CString(icon.szTip), m_pDlg->m_strTitle);
    EXPECT_EQ(m_pDlg->m_nid.uID, 157u);

    // A double click hides the dialog and a second one shows it again. The single click that
    // follows must change nothing.
    ASSERT_TRUE(area.Click(m_pDlg->m_hWnd, 157, WM_LBUTTONDBLCLK));
    PumpMessages();
    EXPECT_FALSE(m_pDlg->IsWindowVisible());
    ASSERT_TRUE(area.Click(m_pDlg->m_hWnd, 157, WM_LBUTTONDBLCLK));
    PumpMessages();
    EXPECT_TRUE(m_pDlg->IsWindowVisible());
    ASSERT_TRUE(area.Click(m_pDlg->m_hWnd, 157, WM_LBUTTONUP));  // a single click changes nothing
    PumpMessages();
    EXPECT_TRUE(m_pDlg->IsWindowVisible());

    EXPECT_TRUE(m_pDlg->TrayIcon(FALSE));
    EXPECT_TRUE(area.Icons().empty());
    // With the icon already removed, a second removal reports failure.
    EXPECT_FALSE(m_pDlg->TrayIcon(FALSE));
}

class CUiTeardown : public ::testing::Environment {
public:
    void TearDown() override
    {
        // This runs once after all tests: the window layer is shut down, then the wait dispatcher
        // is cleared.
        AfxWinTerm();
        SetWaitDispatcher(nullptr);
    }
};
::testing::Environment* const g_pUiTeardown = ::testing::AddGlobalTestEnvironment(new CUiTeardown);

}  // namespace

// Fontconfig keeps its configuration until the process ends; the leak checker is told so.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
