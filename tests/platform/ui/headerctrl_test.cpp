// Tests of the emulated column header: item rectangles, layout, divider drags and their refusal,
// divider double clicks, item clicks and owner-drawn items.
#include "platform/ui/headerctrl.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// One header notification as the host saw it; width is -1 when the notification carries no width.
struct Notice {
    UINT code;
    int item;
    int width;
};

// This window is the header's parent. It records every notification, answers HDN_BEGINTRACK with
// beginTrackAnswer (nonzero refuses the drag), and fills owner-drawn items with RGB(1, 2, 3) while
// noting their ids.
class CHeaderHost : public CWnd {
public:
    std::vector<Notice> notices;
    LRESULT beginTrackAnswer = 0;
    std::vector<UINT> drawnItems;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        auto* nm = reinterpret_cast<NMHEADER*>(lParam);
        // pitem may be null or may lack HDI_WIDTH; both give -1.
        const int width = nm->pitem && (nm->pitem->mask & HDI_WIDTH) ? nm->pitem->cxy : -1;
        notices.push_back({nm->hdr.code, nm->iItem, width});
        // Returning TRUE marks the notification handled so *pResult reaches the header; other
        // codes go to the base.
        if (nm->hdr.code == HDN_BEGINTRACK) {
            *pResult = beginTrackAnswer;
            return TRUE;
        }
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
    afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT dis)
    {
        drawnItems.push_back(dis->itemID);
        CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, RGB(1, 2, 3));
    }
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> out;
        for (const Notice& n : notices)
            out.push_back(n.code);
        return out;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHeaderHost, CWnd)
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

class HeaderCtrlTest : public vexa_test::CWindowLayerTest {
protected:
    // The header is 300 x 24 with three items 100 wide, so item i spans x from 100i to 100i + 100
    // and the boundaries sit at 100, 200 and 300.
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr));
        ASSERT_TRUE(header.Create(WS_CHILD | WS_VISIBLE | HDS_BUTTONS, CRect(0, 0, 300, 24), &host, 9));
        for (int i = 0; i < 3; ++i) {
            HDITEM hi{};
            hi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
            hi.cxy = 100;
            hi.pszText = const_cast<LPTSTR>(u"Column");
            hi.fmt = HDF_LEFT;
            ASSERT_EQ(header.InsertItem(i, &hi), i);
        }
    }
    void TearDown() override
    {
        // The header is destroyed before its host, and both before the window layer is torn down.
        header.DestroyWindow();
        host.DestroyWindow();
        vexa_test::CWindowLayerTest::TearDown();
    }
    int Width(int i)
    {
        HDITEM hi{};
        hi.mask = HDI_WIDTH;
        header.GetItem(i, &hi);
        return hi.cxy;
    }

    CHeaderHost host;
    CHeaderCtrl header;
};

TEST_F(HeaderCtrlTest, ItemRectanglesFollowTheWidths)
{
    CRect rc;
    // Item 1 spans 100 to 200; index 3 is out of range and fails.
    ASSERT_TRUE(header.GetItemRect(1, rc));
    EXPECT_EQ(rc, CRect(100, 0, 200, 24));
    EXPECT_FALSE(header.GetItemRect(3, rc));
    EXPECT_EQ(header.GetItemCount(), 3);
    // After item 0 is deleted, the items shift left, so the new item 1, formerly item 2, again
    // spans 100 to 200.
    EXPECT_TRUE(header.DeleteItem(0));
    ASSERT_TRUE(header.GetItemRect(1, rc));
    EXPECT_EQ(rc, CRect(100, 0, 200, 24));
}

TEST_F(HeaderCtrlTest, LayoutTakesTheFontHeightPlusEight)
{
    CFont font;
    font.CreateFont(30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    header.SetFont(&font);
    RECT rc{0, 0, 300, 200};
    WINDOWPOS wp{};
    HDLAYOUT layout{&rc, &wp};
    // Font height 30 plus 8 gives 38: the header takes cy 38 and the full width of 300, and rc.top
    // moves down by 38 so the rest starts below it.
    ASSERT_TRUE(header.Layout(&layout));
    EXPECT_EQ(wp.cy, 38);
    EXPECT_EQ(wp.cx, 300);
    EXPECT_EQ(rc.top, 38);
}

TEST_F(HeaderCtrlTest, HitTestFindsDividersAndItems)
{
    struct Case {
        const char* name;
        int x;
        int item;
        UINT flags;
    } cases[] = {
        {"inside item 0", 50, 0, HHT_ONHEADER},
        {"left part of divider 0", 96, 0, HHT_ONDIVIDER},
        {"right part of divider 0", 103, 0, HHT_ONDIVIDER},
        {"inside item 1", 104, 1, HHT_ONHEADER},
        {"divider of the last item", 302 - 4, 2, HHT_ONDIVIDER},
    };
    for (const Case& t : cases) {
        HDHITTESTINFO info{};
        info.pt = CPoint(t.x, 5);
        EXPECT_EQ(header.HitTest(&info), t.item) << t.name;
        EXPECT_EQ(info.flags, t.flags) << t.name;
    }
}

TEST_F(HeaderCtrlTest, DraggingADividerResizesTheColumn)
{
    // The press lands on the boundary of item 0, and a move to 130 makes it 130 wide. notices[1]
    // is HDN_TRACK and already carries the new width during the drag.
    SimulateMouse(header.m_hWnd, WM_LBUTTONDOWN, CPoint(100, 5));
    SimulateMouse(header.m_hWnd, WM_MOUSEMOVE, CPoint(130, 5), TRUE, MK_LBUTTON);
    SimulateMouse(header.m_hWnd, WM_LBUTTONUP, CPoint(130, 5));
    EXPECT_EQ(Width(0), 130);
    EXPECT_EQ(host.Codes(),
              (std::vector<UINT>{HDN_BEGINTRACK, HDN_TRACK, HDN_ITEMCHANGING, HDN_ITEMCHANGED, HDN_ENDTRACK}));
    EXPECT_EQ(host.notices[1].width, 130);
}

TEST_F(HeaderCtrlTest, ARefusedBeginTrackKeepsTheWidth)
{
    // A nonzero answer refuses the drag: no notification follows HDN_BEGINTRACK and the width
    // stays at 100.
    host.beginTrackAnswer = 1;
    SimulateMouse(header.m_hWnd, WM_LBUTTONDOWN, CPoint(100, 5));
    SimulateMouse(header.m_hWnd, WM_MOUSEMOVE, CPoint(150, 5), TRUE, MK_LBUTTON);
    SimulateMouse(header.m_hWnd, WM_LBUTTONUP, CPoint(150, 5));
    EXPECT_EQ(Width(0), 100);
    EXPECT_EQ(host.Codes(), std::vector<UINT>{HDN_BEGINTRACK});
}

TEST_F(HeaderCtrlTest, ClicksAndDoubleClicks)
{
    // The click at 150 is inside item 1. The double click at 200 is on the boundary between items
    // 1 and 2, which belongs to item 1, so both notifications name item 1.
    SimulateClick(header.m_hWnd, CPoint(150, 5));
    SimulateMouse(header.m_hWnd, WM_LBUTTONDBLCLK, CPoint(200, 5));
    SimulateMouse(header.m_hWnd, WM_LBUTTONUP, CPoint(200, 5));
    // A press released elsewhere is no click.
    SimulateMouse(header.m_hWnd, WM_LBUTTONDOWN, CPoint(50, 5));
    SimulateMouse(header.m_hWnd, WM_LBUTTONUP, CPoint(150, 5));
    ASSERT_EQ(host.Codes(), (std::vector<UINT>{HDN_ITEMCLICK, HDN_DIVIDERDBLCLICK}));
    EXPECT_EQ(host.notices[0].item, 1);
    EXPECT_EQ(host.notices[1].item, 1);
}

TEST_F(HeaderCtrlTest, OwnerDrawnItemsAreDrawnByTheParent)
{
    HDITEM hi{};
    hi.mask = HDI_FORMAT;
    hi.fmt = HDF_OWNERDRAW;
    // Only item 1 becomes owner drawn. Invalidate and pumping make the header repaint and ask the
    // host to draw it, so item 1 at x 150 gets the colour while item 0 at x 50 keeps its own
    // painting.
    header.SetItem(1, &hi);
    header.Invalidate();
    PumpMessages();
    EXPECT_EQ(host.drawnItems, std::vector<UINT>{1});
    EXPECT_EQ(GetWindowPixel(header.m_hWnd, 150, 10), RGB(1, 2, 3));
    EXPECT_NE(GetWindowPixel(header.m_hWnd, 50, 10), RGB(1, 2, 3));
}

}  // namespace
