// Tests of the tooltips: the initial and automatic pop delays on the installed clock, tools by
// window and by rectangle, text changes, and what hides a tip.
#include "platform/ui/tooltipctrl.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/ui/app.h"
#include "support/window_layer_test.h"

namespace {

// The tool window sits at (100, 100) on screen. The initial delay of 1200 ms and the automatic pop
// of 1600 ms are the numbers the timing tests step around.
class ToolTipCtrlTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_wnd.CreateEx(0, nullptr, u"tools", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr));
        ASSERT_TRUE(m_tip.Create(&m_wnd));
        m_tip.SetDelayTime(TTDT_INITIAL, 1200);
        m_tip.SetDelayTime(TTDT_AUTOPOP, 1600);
    }
    void TearDown() override
    {
        m_tip.DestroyWindow();
        m_wnd.DestroyWindow();
        CWindowLayerTest::TearDown();
    }
    // Client coordinates go into lParam as in a real mouse message; each is cut to 16 bits by the
    // WORD casts, so only small non-negative points are meant.
    void Relay(UINT message, CPoint client)
    {
        MSG msg = {m_wnd.m_hWnd, message, 0, MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)), 0,
                   {0, 0}};
        m_tip.RelayEvent(&msg);
    }
    // Moves the fake clock and then pumps, so that timers falling due in that span are dispatched
    // before the caller looks at the tip.
    void Advance(DWORD ms)
    {
        m_clock.Advance(ms);
        PumpMessages();
    }
    // Returns an empty string while the tip is hidden, so "hidden" and "showing empty text" look
    // the same to the tests.
    CString Shown() const
    {
        CString text;
        if (m_tip.IsWindowVisible())
            m_tip.GetWindowText(text);
        return text;
    }
    CFakeClock m_clock;
    // Declared after m_clock, so the override is built with a live clock and removed before the
    // clock is destroyed.
    CClockOverride m_override{&m_clock};
    CWnd m_wnd;
    CToolTipCtrl m_tip;
};

TEST_F(ToolTipCtrlTest, TheTipShowsAfterTheInitialDelayAndPopsAfterTheAutomaticOne)
{
    ASSERT_TRUE(m_tip.AddTool(&m_wnd, u"the whole window"));
    EXPECT_EQ(m_tip.GetDelayTime(TTDT_INITIAL), 1200);
    EXPECT_EQ(m_tip.GetDelayTime(TTDT_AUTOPOP), 1600);
    Relay(WM_MOUSEMOVE, CPoint(20, 20));
    // 1100 ms is under the 1200 ms initial delay; 200 more (1300 in all) passes it.
    Advance(1100);
    EXPECT_EQ(Shown(), CString());
    Advance(200);
    EXPECT_EQ(Shown(), CString(u"the whole window"));
    CRect rc;
    m_tip.GetWindowRect(&rc);
    // The window origin (100, 100) plus the point (20, 20) gives screen (120, 120); the tip's
    // top-left is expected 20 pixels lower, at y 140.
    EXPECT_EQ(rc.TopLeft(), CPoint(120, 140));  // below the point where the mouse rested
    Relay(WM_MOUSEMOVE, CPoint(21, 20));        // resting on the same tool keeps it
    // 1500 ms is under the 1600 ms automatic delay and 200 more passes it, so the tip hides by
    // itself.
    Advance(1500);
    EXPECT_EQ(Shown(), CString(u"the whole window"));
    Advance(200);
    EXPECT_EQ(Shown(), CString());
}

TEST_F(ToolTipCtrlTest, RectangleToolsShowTheirOwnTextAndButtonsHideIt)
{
    const CRect rcLeft(0, 0, 100, 100), rcRight(100, 0, 200, 100);
    m_tip.AddTool(&m_wnd, u"left", rcLeft, 1);
    m_tip.AddTool(&m_wnd, u"right", rcRight, 2);
    EXPECT_EQ(m_tip.GetToolCount(), 2);
    Relay(WM_MOUSEMOVE, CPoint(150, 50));
    Advance(1300);
    EXPECT_EQ(Shown(), CString(u"right"));
    // Changing the text of the tool being shown updates the visible tip at once, with no clock
    // movement.
    m_tip.UpdateTipText(u"right, changed", &m_wnd, 2);
    EXPECT_EQ(Shown(), CString(u"right, changed"));
    // A button press hides the tip even though the pointer is still over the tool.
    Relay(WM_LBUTTONDOWN, CPoint(150, 50));
    EXPECT_EQ(Shown(), CString());
    Relay(WM_MOUSEMOVE, CPoint(10, 50));
    Advance(1300);
    EXPECT_EQ(Shown(), CString(u"left"));
    // Pop only hides the tip; GetText shows that the tool and its text stay registered.
    m_tip.Pop();
    EXPECT_EQ(Shown(), CString());
    CString text;
    m_tip.GetText(text, &m_wnd, 1);
    EXPECT_EQ(text, CString(u"left"));
}

TEST_F(ToolTipCtrlTest, AMoveOffEveryToolOrAnInactiveTipShowsNothing)
{
    const CRect rcLeft(0, 0, 50, 50);
    m_tip.AddTool(&m_wnd, u"corner", rcLeft, 1);
    Relay(WM_MOUSEMOVE, CPoint(10, 10));
    Relay(WM_MOUSEMOVE, CPoint(150, 80));  // off the tool before the delay passed
    Advance(2000);
    EXPECT_EQ(Shown(), CString());
    // Once deactivated, the tip stays hidden even when the pointer rests on a tool past every
    // delay.
    m_tip.Activate(FALSE);
    Relay(WM_MOUSEMOVE, CPoint(10, 10));
    Advance(2000);
    EXPECT_EQ(Shown(), CString());
}

}  // namespace
