// Tests of top-level windows without a desktop frame: the non-client band painted by the
// program, caption hit tests, moving by the caption band, the caption buttons and activation.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

constexpr COLORREF kBand = RGB(0, 61, 107);

// Paints its own band over the caption, as a skinned dialog does.
class CBandWindow : public CWnd {
public:
    int ncPaints = 0;
    int closes = 0;
    int activations = 0;
    bool closeDestroys = false;
    void PaintBand()
    {
        CWindowDC dc(this);
        CRect wr;
        GetWindowRect(wr);
        dc.FillSolidRect(0, 0, wr.Width(), GetSystemMetrics(SM_CYSIZE) + 5, kBand);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        CRect band(15, 0, wr.Width(), GetSystemMetrics(SM_CYSIZE) + 5);
        CString title;
        GetWindowText(title);
        dc.DrawText(title, band, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    void OnNcPaint()
    {
        ++ncPaints;
        PaintBand();  // no default painting
    }
    BOOL OnNcActivate(BOOL bActive)
    {
        ++activations;
        PaintBand();
        return TRUE;
    }
    void OnClose()
    {
        ++closes;
        if (closeDestroys)
            CWnd::OnClose();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBandWindow, CWnd)
    ON_WM_NCPAINT()
    ON_WM_NCACTIVATE()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

class FrameTest : public vexa_test::CWindowLayerTest {};

TEST_F(FrameTest, TheProgramPaintsTheNonClientBand)
{
    CBandWindow w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"Orvane Vexa Update", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40, 30,
                           300, 200, nullptr, nullptr));
    PumpMessages();
    EXPECT_GE(w.ncPaints, 1);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 5, 2, FALSE), kBand);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 290, 20, FALSE), kBand);
    EXPECT_EQ(GetCompositePixel(w.m_hWnd, 280, 3), kBand);
    // The title is drawn in white within the band.
    bool white = false;
    for (int x = 15; x < 200 && !white; ++x)
        for (int y = 0; y < GetSystemMetrics(SM_CYSIZE) + 5; ++y)
            white = white || GetWindowPixel(w.m_hWnd, x, y, FALSE) == RGB(255, 255, 255);
    EXPECT_TRUE(white);
}

TEST_F(FrameTest, DraggingTheCaptionBandMovesTheWindow)
{
    CBandWindow w;
    ASSERT_TRUE(
        w.CreateEx(0, nullptr, u"drag me", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 30, 300, 200, nullptr, nullptr));
    PumpMessages();
    CRect before;
    w.GetWindowRect(before);
    const CPoint grip(100, 10);  // window coordinates inside the caption band
    EXPECT_EQ(w.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(40 + 100, 30 + 10)), HTCAPTION);
    // The pointer moves on the screen; the window follows it, so each event is given relative
    // to where the window is at that moment.
    auto at = [&](CPoint screen) {
        CRect now;
        w.GetWindowRect(now);
        return CPoint(screen.x - now.left, screen.y - now.top);
    };
    const CPoint start(before.left + grip.x, before.top + grip.y);
    SimulateMouse(w.m_hWnd, WM_LBUTTONDOWN, grip, FALSE);
    SimulateMouse(w.m_hWnd, WM_MOUSEMOVE, at(start + CSize(30, 15)), FALSE, MK_LBUTTON);
    SimulateMouse(w.m_hWnd, WM_MOUSEMOVE, at(start + CSize(50, 40)), FALSE, MK_LBUTTON);
    SimulateMouse(w.m_hWnd, WM_LBUTTONUP, at(start + CSize(50, 40)), FALSE);
    CRect after;
    w.GetWindowRect(after);
    EXPECT_EQ(after.TopLeft(), CPoint(before.left + 50, before.top + 40));
    EXPECT_EQ(after.Size(), before.Size());
    // A press in the client area does not move it.
    SimulateMouse(w.m_hWnd, WM_LBUTTONDOWN, CPoint(50, 50), TRUE);
    SimulateMouse(w.m_hWnd, WM_MOUSEMOVE, CPoint(90, 90), TRUE, MK_LBUTTON);
    SimulateMouse(w.m_hWnd, WM_LBUTTONUP, CPoint(90, 90), TRUE);
    CRect still;
    w.GetWindowRect(still);
    EXPECT_EQ(still, after);
}

TEST_F(FrameTest, TheCloseButtonSendsCloseOnRelease)
{
    CBandWindow w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"close me", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 300, 200,
                           nullptr, nullptr));
    CRect wr;
    w.GetWindowRect(wr);
    // Find the close button by hit testing along the band.
    CPoint close(-1, -1);
    for (int x = wr.Width() - 1; x > wr.Width() - 40 && close.x < 0; --x)
        if (w.SendMessage(WM_NCHITTEST, 0,
                          MAKELPARAM(static_cast<WORD>(wr.left + x), static_cast<WORD>(wr.top + 12))) == HTCLOSE)
            close = CPoint(x, 12);
    ASSERT_GE(close.x, 0);
    SimulateMouse(w.m_hWnd, WM_LBUTTONDOWN, close, FALSE);
    EXPECT_EQ(w.closes, 0);
    SimulateMouse(w.m_hWnd, WM_LBUTTONUP, close, FALSE);
    EXPECT_EQ(w.closes, 1);
    w.closeDestroys = true;
    w.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(w.m_hWnd, nullptr);  // the default handling of WM_CLOSE destroys a plain window
}

TEST_F(FrameTest, ActivationRepaintsTheBandThroughNcActivate)
{
    CBandWindow a, b;
    ASSERT_TRUE(a.CreateEx(0, nullptr, u"a", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    ASSERT_TRUE(b.CreateEx(0, nullptr, u"b", WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr));
    EXPECT_EQ(GetActiveWindow(), b.m_hWnd);
    const int before = a.activations;
    SimulateClick(a.m_hWnd, CPoint(20, 20));
    EXPECT_EQ(GetActiveWindow(), a.m_hWnd);
    EXPECT_GT(a.activations, before);
    EXPECT_EQ(GetWindowPixel(a.m_hWnd, 5, 2, FALSE), kBand);
}

}  // namespace
