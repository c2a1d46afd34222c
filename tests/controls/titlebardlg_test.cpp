// Tests of the dialog with a painted caption band: its own layout and icon, the band, the
// presses on its caption buttons, their hover faces and tooltips, the proportional move of its
// children, the minimised icon and the close command that ends the main window.
#include "controls/titlebardlg.h"

#include <gtest/gtest.h>

#include <vector>

#include "networkvexa_update.h"
#include "platform/core/clock.h"
#include "platform/ui/app.h"
#include "platform/ui/static.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

// Colour of the painted caption band.
constexpr COLORREF kBand = RGB(0, 61, 107);

// Records the messages the caption buttons send; WM_CLOSE is kept from closing the dialog.
class CTestTitleBarDlg : public CTitleBarDlg {
public:
    // Keeps one record for each WM_CLOSE, WM_HELP or WM_SYSCOMMAND, in the order they arrive.
    std::vector<std::pair<UINT, WPARAM>> sent;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE || message == WM_HELP || message == WM_SYSCOMMAND)
            sent.emplace_back(message, message == WM_SYSCOMMAND ? (wParam & 0xFFF0) : 0);
        // WM_CLOSE and WM_HELP are consumed so the dialog survives for later checks. WM_SYSCOMMAND
        // goes on, so maximise, restore and minimise really happen.
        if (message == WM_CLOSE || message == WM_HELP)
            return 0;
        return CTitleBarDlg::WindowProc(message, wParam, lParam);
    }
};

class TitleBarDlgTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_dlg.Create(CTitleBarDlg::IDD));
        PumpMessages();
    }
    void TearDown() override
    {
        m_dlg.DestroyWindow();
        CWindowLayerTest::TearDown();
    }
    // Turns a point in window coordinates into a screen point by adding the window's top-left
    // corner.
    CPoint Screen(CPoint windowPoint) const
    {
        CRect rc;
        m_dlg.GetWindowRect(&rc);
        return windowPoint + rc.TopLeft();
    }
    static CPoint Inside(const CRect& rc) { return CPoint(rc.left + 5, rc.top + 5); }
    // Sends a non-client mouse message with hit code HTCAPTION at a screen point five pixels
    // inside the button. The coordinates are packed into LPARAM as two 16-bit words.
    void Nc(UINT message, const CRect& button)
    {
        const CPoint pt = Screen(Inside(button));
        m_dlg.SendMessage(message, HTCAPTION, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
        PumpMessages();
    }
    // Returns an empty string while the tooltip is hidden, so a test can tell no tip from a tip
    // with other text.
    CString TipShown() const
    {
        CString text;
        if (m_dlg.m_tip.IsWindowVisible())
            m_dlg.m_tip.GetWindowText(text);
        return text;
    }
    // Declared before the override, and the override before m_dlg, so the fake clock is installed
    // before the dialog is constructed and removed after it is gone.
    CFakeClock m_clock;
    CClockOverride m_clockOverride{&m_clock};
    CTestTitleBarDlg m_dlg;
};

TEST_F(TitleBarDlgTest, ItsOwnLayoutIconAndSizeAreSetUp)
{
    EXPECT_TRUE(HasDialogTemplate(2010));
    EXPECT_TRUE(m_dlg.m_bInitialized);
    EXPECT_TRUE(m_dlg.m_bFlag);
    EXPECT_EQ(m_dlg.m_nClientWidth, 400);
    EXPECT_EQ(m_dlg.m_nClientHeight, 300);
    ASSERT_NE(m_dlg.m_hIcon, nullptr);
    EXPECT_EQ(m_dlg.GetIcon(TRUE), m_dlg.m_hIcon);
    EXPECT_EQ(m_dlg.GetIcon(FALSE), m_dlg.m_hIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(m_dlg.SendMessage(WM_QUERYDRAGICON)), m_dlg.m_hIcon);
    CRect rc;
    m_dlg.GetWindowRect(&rc);
    // The close button is 25 pixels wide, ends 10 pixels from the window's right edge and is 18
    // high. Its top is not checked.
    EXPECT_EQ(m_dlg.m_rcClose, CRect(rc.Width() - 35, m_dlg.m_rcClose.top, rc.Width() - 10, m_dlg.m_rcClose.top + 18));
}

TEST_F(TitleBarDlgTest, TheBandCoversTheCaptionAndFiftyPixelsMore)
{
    m_dlg.SendMessage(WM_NCACTIVATE, TRUE);
    CRect rc;
    m_dlg.GetWindowRect(&rc);
    // The band height is the caption height plus 50: a 23-pixel caption gives band rows 0 through
    // 72, and row 73 is no longer band.
    const int nBand = GetSystemMetrics(SM_CYCAPTION) + 50;
    EXPECT_EQ(GetWindowPixel(m_dlg.m_hWnd, 0, 0, FALSE), kBand);
    EXPECT_EQ(GetWindowPixel(m_dlg.m_hWnd, rc.Width() / 2, nBand - 1, FALSE), kBand);
    EXPECT_EQ(GetWindowPixel(m_dlg.m_hWnd, rc.Width() - 1, nBand - 1, FALSE), kBand);
    EXPECT_NE(GetWindowPixel(m_dlg.m_hWnd, rc.Width() / 2, nBand, FALSE), kBand);
}

TEST_F(TitleBarDlgTest, CaptionButtonPressesSendTheirMessages)
{
    // A press on m_rcOther sends none of the recorded messages.
    Nc(WM_NCLBUTTONDOWN, m_dlg.m_rcOther);
    EXPECT_TRUE(m_dlg.sent.empty());
    Nc(WM_NCLBUTTONDOWN, m_dlg.m_rcHelp);
    Nc(WM_NCLBUTTONDOWN, m_dlg.m_rcClose);
    EXPECT_EQ(m_dlg.sent, (std::vector<std::pair<UINT, WPARAM>>{{WM_HELP, 0}, {WM_CLOSE, 0}}));
    m_dlg.sent.clear();

    Nc(WM_NCLBUTTONDOWN, m_dlg.m_rcMax);
    EXPECT_TRUE(m_dlg.IsZoomed());
    // The same button restores a zoomed dialog, so the second press records SC_RESTORE rather than
    // SC_MAXIMIZE.
    Nc(WM_NCLBUTTONDOWN, m_dlg.m_rcMax);
    EXPECT_FALSE(m_dlg.IsZoomed());
    Nc(WM_NCLBUTTONDOWN, m_dlg.m_rcMin);
    EXPECT_TRUE(m_dlg.IsIconic());
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_SYSCOMMAND, SC_MAXIMIZE}, {WM_SYSCOMMAND, SC_RESTORE}, {WM_SYSCOMMAND, SC_MINIMIZE}};
    EXPECT_EQ(m_dlg.sent, expected);
}

TEST_F(TitleBarDlgTest, HoverFacesAndTheThreeTooltips)
{
    CBitmap hover;
    ASSERT_TRUE(hover.LoadBitmap(144));
    CDC ref;
    ref.CreateCompatibleDC(nullptr);
    CBitmap* pOld = ref.SelectObject(&hover);
    Nc(WM_NCMOUSEMOVE, m_dlg.m_rcMin);
    // Hovering swaps in the hover face: pixel (12, 9) of the button must match pixel (12, 9) of
    // bitmap 144.
    EXPECT_EQ(GetWindowPixel(m_dlg.m_hWnd, m_dlg.m_rcMin.left + 12, m_dlg.m_rcMin.top + 9, FALSE), ref.GetPixel(12, 9));
    ref.SelectObject(pOld);
    // Advancing the fake clock and pumping lets the tooltip delay pass without real waiting.
    m_clock.Advance(600);
    PumpMessages();
    EXPECT_EQ(TipShown(), CString(u"最小化窗口"));

    Nc(WM_NCMOUSEMOVE, m_dlg.m_rcMax);
    m_clock.Advance(600);
    PumpMessages();
    EXPECT_EQ(TipShown(), CString(u"最化大窗口"));

    // Once the dialog is maximised, the max button's tip text changes. The pointer must leave that
    // tool and come back for the new text to show.
    m_dlg.ShowWindow(SW_MAXIMIZE);
    PumpMessages();
    Nc(WM_NCMOUSEMOVE, m_dlg.m_rcClose);  // off the tools first
    Nc(WM_NCMOUSEMOVE, m_dlg.m_rcMax);
    m_clock.Advance(600);
    PumpMessages();
    EXPECT_EQ(TipShown(), CString(u"还原窗口"));
}

TEST_F(TitleBarDlgTest, ChildrenMoveInProportionWhenTheDialogIsResized)
{
    CStatic child;
    ASSERT_TRUE(child.Create(u"child", WS_CHILD | WS_VISIBLE, CRect(40, 30, 140, 60), &m_dlg, 77));
    CRect rcDialog, rcChild;
    m_dlg.GetWindowRect(&rcDialog);
    child.GetWindowRect(&rcChild);
    // The rule: the child's rectangle relative to the dialog, moved by (-3, -29), times the ratio.
    const CRect rel(rcChild.left - rcDialog.left - 3, rcChild.top - rcDialog.top - 29,
                    rcChild.right - rcDialog.left - 3, rcChild.bottom - rcDialog.top - 29);
    // Twice as wide, one and a half times as high.
    m_dlg.SetWindowPos(nullptr, 0, 0, rcDialog.Width() + 400, rcDialog.Height() + 150, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    // The client area grows from 400 x 300 to 800 x 450, a factor of 2 across and 1.5 down.
    EXPECT_EQ(m_dlg.m_nClientWidth, 800);
    EXPECT_EQ(m_dlg.m_nClientHeight, 450);
    CRect rcNow;
    child.GetWindowRect(&rcNow);
    m_dlg.ScreenToClient(&rcNow);
    // The vertical scale uses integer division. For example, a relative top of 10 maps to 15, and
    // a bottom of 41 maps to 61.
    EXPECT_EQ(rcNow, CRect(rel.left * 2, rel.top * 3 / 2, rel.right * 2, rel.bottom * 3 / 2));

    const CRect before = rcNow;
    // Minimising must not run the proportional move; otherwise the child would shrink toward the
    // icon's size.
    m_dlg.ShowWindow(SW_MINIMIZE);
    PumpMessages();
    child.GetWindowRect(&rcNow);
    m_dlg.ScreenToClient(&rcNow);
    EXPECT_EQ(rcNow, before);
    child.DestroyWindow();
}

TEST_F(TitleBarDlgTest, AMinimisedDialogPaintsItsIconCentred)
{
    m_dlg.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(m_dlg.IsIconic());
    m_dlg.Invalidate(FALSE);
    // Invalidate(FALSE) skips the erase, and sending WM_PAINT paints at once, before the pixel is
    // read.
    m_dlg.SendMessage(WM_PAINT);
    // Icon 157 (32 x 32) at ((400 - 32 + 1) / 2, (300 - 32 + 1) / 2); its pixel (10, 16) is the
    // inner disc's RGB(60, 140, 220).
    EXPECT_EQ(GetWindowPixel(m_dlg.m_hWnd, 184 + 10, 134 + 16), RGB(60, 140, 220));
}

TEST_F(TitleBarDlgTest, TheCloseCommandEndsTheMainWindowAndEnterDoesNotClose)
{
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
    // With the main window registered, SC_CLOSE on the dialog must destroy that window while the
    // dialog itself stays.
    theApp.m_pMainWnd = &main;
    const HWND hMain = main.m_hWnd;
    m_dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    PumpMessages();
    EXPECT_FALSE(::IsWindow(hMain));
    EXPECT_TRUE(::IsWindow(m_dlg.m_hWnd));
    // Cleared so the application keeps no pointer to the stack window after the test returns.
    theApp.m_pMainWnd = nullptr;
    // IDOK must leave the dialog open and visible.
    m_dlg.SendMessage(WM_COMMAND, IDOK);
    PumpMessages();
    EXPECT_TRUE(m_dlg.IsWindowVisible());
}

}  // namespace
