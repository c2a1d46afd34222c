// Tests of the emulated scroll bar: its range and page, and the codes its parts send.
#include "platform/ui/scrollbar.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// One WM_VSCROLL as the host received it; bar is null when no scroll bar control was passed.
struct Scroll {
    UINT code;
    int pos;
    HWND bar;
};

class CBarHost : public CWnd {
public:
    std::vector<Scroll> got;
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pBar)
    {
        // nPos is stored as int so the tests can compare it with plain numbers such as 90.
        got.push_back({nSBCode, static_cast<int>(nPos), pBar ? pBar->m_hWnd : nullptr});
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBarHost, CWnd)
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

class ScrollBarTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 100, 300, nullptr, nullptr));
        // 17 wide, 217 long: arrows of 17, a track of 183.
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(0, 0, 17, 217), &host, 4));
        // Range 0..99 with a page of 10: 100 units of which 10 are visible, so the highest
        // position is 100 - 10 = 90.
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        si.nMax = 99;
        si.nPage = 10;
        si.nPos = 0;
        bar.SetScrollInfo(&si);
    }
    void TearDown() override
    {
        bar.DestroyWindow();
        host.DestroyWindow();
        vexa_test::CWindowLayerTest::TearDown();
    }
    // Reduces the recorded scrolls to their codes, in order, so a whole click sequence can be
    // compared at once.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> out;
        for (const Scroll& s : host.got)
            out.push_back(s.code);
        return out;
    }

    CBarHost host;
    CScrollBar bar;
};

TEST_F(ScrollBarTest, PositionStaysWithinTheRangeLessThePage)
{
    // Limit = nMax - nPage + 1 = 99 - 10 + 1 = 90. SetScrollPos clamps 500 down to 90 and -3 up to
    // 0, and the range itself stays 0..99.
    EXPECT_EQ(bar.GetScrollLimit(), 90);
    bar.SetScrollPos(500);
    EXPECT_EQ(bar.GetScrollPos(), 90);
    bar.SetScrollPos(-3);
    EXPECT_EQ(bar.GetScrollPos(), 0);
    int lo = -1, hi = -1;
    bar.GetScrollRange(&lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 99);
}

TEST_F(ScrollBarTest, PartsSendTheirCodes)
{
    // With an 18-pixel thumb and 165 free pixels, position 40 of 90 puts the thumb top near 17 +
    // 165 * 40 / 90 = 90, so y 25 is track above the thumb and y 195 is track below it. Y 5 is the
    // top arrow (0..17) and y 212 the bottom arrow (200..217).
    bar.SetScrollPos(40);  // the thumb sits in the middle of the track
    SimulateClick(bar.m_hWnd, CPoint(8, 5));
    SimulateClick(bar.m_hWnd, CPoint(8, 212));
    SimulateClick(bar.m_hWnd, CPoint(8, 25));
    SimulateClick(bar.m_hWnd, CPoint(8, 195));
    // Each click is a press and a release: the press sends the part's code and the release sends
    // SB_ENDSCROLL.
    EXPECT_EQ(Codes(),
              (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEUP, SB_ENDSCROLL,
                                 SB_PAGEDOWN, SB_ENDSCROLL}));
    EXPECT_EQ(host.got[0].bar, bar.m_hWnd);
    EXPECT_EQ(bar.GetScrollPos(), 40) << "the bar leaves its position to its parent";
}

TEST_F(ScrollBarTest, DraggingTheThumb)
{
    // Thumb: 183 x 10 / 100 = 18 pixels at the top of the track (17 .. 35).
    SimulateMouse(bar.m_hWnd, WM_LBUTTONDOWN, CPoint(8, 20));
    // A move of 165 pixels equals the free track length (183 - 18), so the thumb goes from the top
    // of the track to the bottom, which is position 90. The track code is sent during the move and
    // the position code on release.
    SimulateMouse(bar.m_hWnd, WM_MOUSEMOVE, CPoint(8, 20 + 165), TRUE, MK_LBUTTON);
    SimulateMouse(bar.m_hWnd, WM_LBUTTONUP, CPoint(8, 20 + 165));
    ASSERT_EQ(Codes(), (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(host.got[0].pos, 90);
    EXPECT_EQ(host.got[1].pos, 90);
}

// Range 0..4 with a page of 5 shows everything at once, so there is nothing to scroll and even an
// arrow click sends no code.
TEST_F(ScrollBarTest, ABarThatCannotScrollSendsNothing)
{
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = 4;
    si.nPage = 5;
    bar.SetScrollInfo(&si);
    SimulateClick(bar.m_hWnd, CPoint(8, 5));
    EXPECT_TRUE(host.got.empty());
}

}  // namespace
