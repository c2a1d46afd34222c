// Tests of the emulated report list: header layout, row and sub-item rectangles, rows per page,
// scrolling and its rounding, hit tests, selection, clicks and owner drawing.
#include "platform/ui/listctrl.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// MakeList gives the list this id. The host's notices arrive from it.
constexpr UINT kListId = 77;
// OnDrawItem fills unselected rows with this colour. The pixel checks read it back to tell which
// rows were drawn.
constexpr COLORREF kRowColour = RGB(10, 200, 30);
// The fill for rows drawn with ODS_SELECTED, so a pixel shows whether the selected state reached
// the owner.
constexpr COLORREF kSelectedColour = RGB(200, 10, 30);

// One NM_CLICK as the host records it: row, column and the point in the list's client coordinates.
struct Click {
    int item;
    int subItem;
    CPoint pt;
};

// The list's parent: answers WM_MEASUREITEM, draws rows and records the notifications.
class CListHost : public CWnd {
public:
    // The height answered to every WM_MEASUREITEM. Tests change it to find out when the list asks
    // again.
    UINT rowHeight = 30;
    int measures = 0;
    // drawn, drawnStates and drawnRects grow together, one entry per WM_DRAWITEM, so the same
    // index describes one drawn row.
    std::vector<UINT> drawn;
    std::vector<UINT> drawnStates;
    std::vector<CRect> drawnRects;
    std::vector<Click> clicks;
    // The vertical pixel offset of each LVN_ENDSCROLL, in order.
    std::vector<int> scrollDy;
    std::vector<int> columnClicks;

    afx_msg void OnMeasureItem(int, LPMEASUREITEMSTRUCT mis)
    {
        ++measures;
        mis->itemHeight = rowHeight;
    }
    afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT dis)
    {
        drawn.push_back(dis->itemID);
        drawnStates.push_back(dis->itemState);
        drawnRects.push_back(CRect(dis->rcItem));
        CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem,
                                                 (dis->itemState & ODS_SELECTED) ? kSelectedColour : kRowColour);
    }
    // Three notices are recorded, then the base handler still runs, so default handling is
    // unchanged.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm->code == NM_CLICK) {
            auto* ia = reinterpret_cast<NMITEMACTIVATE*>(lParam);
            clicks.push_back({ia->iItem, ia->iSubItem, CPoint(ia->ptAction)});
        } else if (nm->code == LVN_ENDSCROLL) {
            scrollDy.push_back(reinterpret_cast<NMLVSCROLL*>(lParam)->dy);
        } else if (nm->code == LVN_COLUMNCLICK) {
            columnClicks.push_back(reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem);
        }
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CListHost, CWnd)
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

// A header that answers its layout with a fixed height, as the program's grid header does.
class CFixedHeader : public CHeaderCtrl {
public:
    int height = 36;
    // Default runs first so the normal layout is filled in. Its header height and the top of the
    // rows area are then overwritten with `height`. Done the other way round, Default would
    // replace the fixed values.
    LRESULT OnLayout(WPARAM, LPARAM lParam)
    {
        const LRESULT r = Default();
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        layout->pwpos->cy = height;
        layout->prc->top = height;
        return r;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFixedHeader, CHeaderCtrl)
    ON_MESSAGE(HDM_LAYOUT, OnLayout)
END_MESSAGE_MAP()

class ListCtrlTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        // Stops here if the base SetUp already failed fatally, before any window is made.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr));
    }
    void TearDown() override
    {
        list.DestroyWindow();
        host.DestroyWindow();
        vexa_test::CWindowLayerTest::TearDown();
    }
    // An owner-data, owner-drawn list of 300 x 200 with three columns 100, 80, 60 wide.
    void MakeList(int rows, DWORD extra = LVS_OWNERDATA | LVS_OWNERDRAWFIXED, CRect rc = CRect(10, 10, 310, 210))
    {
        // With LVS_OWNERDATA the rows exist only as a count. Otherwise each row is inserted with
        // the text "row i".
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | extra, rc, &host, kListId));
        list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        list.InsertColumn(1, u"Version", LVCFMT_LEFT, 80);
        list.InsertColumn(2, u"Size", LVCFMT_RIGHT, 60);
        if (extra & LVS_OWNERDATA) {
            list.SetItemCountEx(rows);
        } else {
            for (int i = 0; i < rows; ++i) {
                CString s;
                s.Format(u"row %d", i);
                list.InsertItem(i, s);
            }
        }
    }
    // The height is set before subclassing because the header's next layout already goes through
    // OnLayout.
    void FixHeader(int height)
    {
        fixed.height = height;
        ASSERT_TRUE(fixed.SubclassWindow(list.GetHeaderCtrl()->GetSafeHwnd()));
    }
    // The header's height on screen, read from its window rectangle.
    int HeaderHeight()
    {
        CRect rc;
        list.GetHeaderCtrl()->GetWindowRect(rc);
        return rc.Height();
    }

    CListHost host;
    CListCtrl list;
    CFixedHeader fixed;
};

TEST_F(ListCtrlTest, RowsStartBelowTheHeaderLayout)
{
    MakeList(20);
    const int headerHeight = HeaderHeight();
    EXPECT_GT(headerHeight, 8) << "the font's height + 8";
    CRect row;
    ASSERT_TRUE(list.GetItemRect(0, row, LVIR_BOUNDS));
    // The row spans the three columns, 100 + 80 + 60 = 240, and is host.rowHeight = 30 tall below
    // the header.
    EXPECT_EQ(row, CRect(0, headerHeight, 240, headerHeight + 30));
    // A header with a fixed layout height moves the rows whatever the font.
    FixHeader(36);
    // A 40-pixel font would make a normal header taller. The fixed layout keeps it at 36.
    CFont big;
    big.CreateFont(40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    list.SetFont(&big);
    host.rowHeight = 30;
    ASSERT_TRUE(list.GetItemRect(0, row, LVIR_BOUNDS));
    EXPECT_EQ(row.top, 36);
    EXPECT_EQ(HeaderHeight(), 36);
}

TEST_F(ListCtrlTest, RowHeightComesFromTheParentsMeasure)
{
    MakeList(5);
    // An owner-drawn fixed list asks its parent for the row height when it is created.
    EXPECT_GE(host.measures, 1);
    CRect row;
    list.GetItemRect(1, row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 30);
    // Asked again only on a font or size change.
    host.rowHeight = 41;
    // The cached height of 30 is kept, although the parent would now answer 41.
    list.GetItemRect(1, row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 30);
    // Changing the height from 200 to 201 is a size change, so the list measures again and takes
    // 41.
    list.MoveWindow(10, 10, 300, 201);
    list.GetItemRect(1, row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 41);
}

TEST_F(ListCtrlTest, OwnerDrawnStyleAddedLaterAsksForTheHeight)
{
    MakeList(5, LVS_OWNERDATA);
    const int before = host.measures;
    EXPECT_EQ(before, 0) << "no owner drawing, no measuring";
    // The first geometry query after the style change triggers exactly one measure.
    list.ModifyStyle(0, LVS_OWNERDRAWFIXED);
    CRect row;
    list.GetItemRect(0, row, LVIR_BOUNDS);
    EXPECT_EQ(host.measures, before + 1);
    EXPECT_EQ(row.Height(), 30);
}

TEST_F(ListCtrlTest, SubItemRectangles)
{
    MakeList(20);
    FixHeader(36);
    struct Case {
        const char* name;
        int row;
        int col;
        int area;
        CRect expected;
    } cases[] = {
        {"column 0 bounds are the whole row", 1, 0, LVIR_BOUNDS, CRect(0, 66, 240, 96)},
        {"column 0 label is its span", 1, 0, LVIR_LABEL, CRect(0, 66, 100, 96)},
        {"column 1 bounds", 1, 1, LVIR_BOUNDS, CRect(100, 66, 180, 96)},
        {"column 2 label", 2, 2, LVIR_LABEL, CRect(180, 96, 240, 126)},
        {"icon is empty", 0, 1, LVIR_ICON, CRect(100, 36, 100, 66)},
    };
    for (const Case& t : cases) {
        CRect rc;
        ASSERT_TRUE(list.GetSubItemRect(t.row, t.col, t.area, rc)) << t.name;
        EXPECT_EQ(rc, t.expected) << t.name;
    }
    CRect rc;
    // Valid rows are 0 to 19 and valid columns 0 to 2.
    EXPECT_FALSE(list.GetSubItemRect(20, 0, LVIR_BOUNDS, rc)) << "past the last row";
    EXPECT_FALSE(list.GetSubItemRect(0, 3, LVIR_BOUNDS, rc)) << "past the last column";
    EXPECT_FALSE(list.GetItemRect(-1, rc, LVIR_BOUNDS));
}

TEST_F(ListCtrlTest, RowsPerPageAndScrollBar)
{
    MakeList(20);
    FixHeader(36);
    // 200 - 36 = 164 pixels of rows: 5 whole rows of 30.
    EXPECT_EQ(list.GetCountPerPage(), 5);
    CScrollBar* vbar = nullptr;
    // Looks among the list's child windows for the vertical scroll bar. If there were several, the
    // last one would win.
    for (CWnd* child = list.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        if (child->IsKindOf(RUNTIME_CLASS(CScrollBar)) && (child->GetStyle() & SBS_VERT))
            vbar = static_cast<CScrollBar*>(child);
    }
    ASSERT_NE(vbar, nullptr);
    EXPECT_TRUE(vbar->IsWindowVisible());
    CRect bar;
    vbar->GetWindowRect(bar);
    list.ScreenToClient(bar);
    // The bar is 17 pixels wide along the right edge and covers the full 200-pixel height, header
    // strip included.
    EXPECT_EQ(bar, CRect(300 - 17, 0, 300, 200));
    // All rows fit: no bar, top index stays 0.
    list.SetItemCountEx(4);
    PumpMessages();
    EXPECT_FALSE(vbar->IsWindowVisible());
    EXPECT_EQ(list.GetTopIndex(), 0);
}

TEST_F(ListCtrlTest, ScrollRulesAndRounding)
{
    MakeList(20);
    // The top index can go up to 20 - 5 = 15.
    FixHeader(36);  // 5 rows per page of 30, top index 0 .. 15
    struct Case {
        const char* name;
        int startTop;
        UINT message;  // WM_VSCROLL, WM_MOUSEWHEEL or 0 for Scroll(0, value)
        int value;     // scroll code, wheel delta or pixels
        int top;
    } cases[] = {
        {"line down", 0, WM_VSCROLL, SB_LINEDOWN, 1},
        {"line up at the top", 0, WM_VSCROLL, SB_LINEUP, 0},
        {"page down", 2, WM_VSCROLL, SB_PAGEDOWN, 7},
        {"page up", 7, WM_VSCROLL, SB_PAGEUP, 2},
        {"bottom", 0, WM_VSCROLL, SB_BOTTOM, 15},
        {"page down at the end", 14, WM_VSCROLL, SB_PAGEDOWN, 15},
        {"wheel notch down", 4, WM_MOUSEWHEEL, -120, 7},
        {"wheel notch up", 4, WM_MOUSEWHEEL, 120, 1},
        {"less than half a row", 4, 0, 14, 4},
        {"half a row rounds up", 4, 0, 15, 5},
        {"one and a half rows", 4, 0, 45, 6},
        {"half a row up", 4, 0, -15, 3},
        {"past the end", 4, 0, 1000, 15},
        {"past the top", 4, 0, -1000, 0},
    };
    for (const Case& t : cases) {
        // -10000 pixels always reaches the top. The start row is then reached in pixels at 30 per
        // row.
        list.Scroll(CSize(0, -10000));
        list.Scroll(CSize(0, t.startTop * 30));
        ASSERT_EQ(list.GetTopIndex(), t.startTop) << t.name;
        if (t.message == WM_VSCROLL)
            list.SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(t.value), 0), 0);
        else if (t.message == WM_MOUSEWHEEL)
            list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(t.value))),
                             MAKELPARAM(20, 60));
        else
            list.Scroll(CSize(0, t.value));
        EXPECT_EQ(list.GetTopIndex(), t.top) << t.name;
    }
}

TEST_F(ListCtrlTest, ThumbTrackGoesToTheRow)
{
    MakeList(20);
    FixHeader(36);
    // The thumb position in the high word is taken as the row number.
    list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 9), 0);
    EXPECT_EQ(list.GetTopIndex(), 9);
}

TEST_F(ListCtrlTest, EveryScrollTellsTheParent)
{
    MakeList(20);
    FixHeader(36);
    // Bringing row 9 to the bottom of a 5-row page gives top 9 - 5 + 1 = 5, which is 150 pixels.
    // The line up gives -30. Home from top 4 gives -4 x 30 = -120.
    list.EnsureVisible(9, FALSE);  // rows 5 .. 9 shown
    EXPECT_EQ(list.GetTopIndex(), 5);
    list.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    list.Scroll(CSize(0, 0));  // no movement, no notice
    list.SendMessage(WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(host.scrollDy, (std::vector<int>{150, -30, -120}));
}

TEST_F(ListCtrlTest, EnsureVisible)
{
    MakeList(20);
    FixHeader(36);
    // Top 4 shows rows 4..8 whole, plus 14 pixels of row 9 (164 - 5 x 30).
    list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), 0);
    struct Case {
        const char* name;
        int row;
        BOOL partialOK;
        int top;
    } cases[] = {
        {"already whole", 6, FALSE, 4},
        {"above the view", 1, FALSE, 1},
        {"below the view", 12, FALSE, 8},
        {"the partly shown row", 13, FALSE, 9},
        {"the partly shown row, partial allowed", 14, TRUE, 9},
    };
    for (const Case& t : cases) {
        list.EnsureVisible(t.row, t.partialOK);
        EXPECT_EQ(list.GetTopIndex(), t.top) << t.name;
    }
}

TEST_F(ListCtrlTest, HitTests)
{
    // Without owner drawing nothing is measured, so the row height comes from the font.
    MakeList(3, LVS_OWNERDATA);
    FixHeader(36);
    CRect row1;
    ASSERT_TRUE(list.GetItemRect(1, row1, LVIR_BOUNDS));
    const int h = row1.Height();  // the font's height + 4
    struct Case {
        const char* name;
        CPoint pt;
        int item;
        int subItem;
        int itemOnLabelOnly;
    } cases[] = {
        {"column 0 of row 0", CPoint(5, 36), 0, 0, 0},
        {"column 2 of row 1", CPoint(200, 36 + h + 1), 1, 2, -1},
        {"last pixel of row 2", CPoint(99, 36 + 3 * h - 1), 2, 0, 2},
        {"below the rows", CPoint(5, 36 + 3 * h), -1, -1, -1},
        {"right of the columns", CPoint(240, 40), -1, -1, -1},
        {"on the header", CPoint(5, 35), -1, -1, -1},
    };
    for (const Case& t : cases) {
        LVHITTESTINFO info{};
        info.pt = t.pt;
        EXPECT_EQ(list.SubItemHitTest(&info), t.item) << t.name;
        EXPECT_EQ(info.iSubItem, t.subItem) << t.name;
        EXPECT_EQ(list.HitTest(t.pt), t.itemOnLabelOnly) << t.name;
    }
    // An owner-drawn row is hit anywhere.
    list.ModifyStyle(0, LVS_OWNERDRAWFIXED);
    CRect row;
    list.GetItemRect(1, row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 30);
    EXPECT_EQ(list.HitTest(CPoint(200, row.top + 2)), 1);
}

TEST_F(ListCtrlTest, PressSelectsAndReleaseSendsTheClick)
{
    MakeList(4);
    FixHeader(36);
    // y = 70 lies in row 1 (66..96) and x = 150 in column 1 (100..180). The point is passed on
    // unchanged.
    SimulateClick(list.m_hWnd, CPoint(150, 70));  // row 1, column 1
    ASSERT_EQ(host.clicks.size(), 1u);
    EXPECT_EQ(host.clicks[0].item, 1);
    EXPECT_EQ(host.clicks[0].subItem, 1);
    EXPECT_EQ(host.clicks[0].pt, CPoint(150, 70));
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetSelectionMark(), 1);
    EXPECT_EQ(::GetFocus(), list.m_hWnd);
    // Four rows end at 36 + 4 x 30 = 156. A click on the empty area still sends NM_CLICK, with -1
    // for row and column, and clears the selection.
    SimulateClick(list.m_hWnd, CPoint(150, 190));  // below the last row
    ASSERT_EQ(host.clicks.size(), 2u);
    EXPECT_EQ(host.clicks[1].item, -1);
    EXPECT_EQ(host.clicks[1].subItem, -1);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
}

TEST_F(ListCtrlTest, OwnerDrawingOfVisibleRows)
{
    MakeList(20);
    FixHeader(36);
    // Row 2 lies at 96..126, where the selected colour is read below.
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    host.drawn.clear();
    list.Invalidate();
    PumpMessages();
    // Five whole rows and the partly shown sixth.
    EXPECT_EQ(host.drawn, (std::vector<UINT>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(host.drawnStates[2] & ODS_SELECTED);
    EXPECT_FALSE(host.drawnStates[1] & ODS_SELECTED);
    EXPECT_EQ(host.drawnRects[1], CRect(0, 66, 240, 96));
    // y = 70 is in row 1 and y = 100 in the selected row 2. x = 260 is past the 240 columns, where
    // the owner draws nothing.
    EXPECT_EQ(GetWindowPixel(list.m_hWnd, 5, 70), kRowColour);
    EXPECT_EQ(GetWindowPixel(list.m_hWnd, 5, 100), kSelectedColour);
    EXPECT_EQ(GetWindowPixel(list.m_hWnd, 260, 70), RGB(255, 255, 255)) << "right of the columns";
    // Invalidating one row draws only that row.
    host.drawn.clear();
    // Only row 3 is invalidated, so only row 3 is drawn again.
    list.RedrawItems(3, 3);
    PumpMessages();
    EXPECT_EQ(host.drawn, std::vector<UINT>{3});
}

// Rows filled with redraw off: nothing is laid out or drawn until redraw is on again, then the
// scroll bar follows the rows and the page is drawn once.
TEST_F(ListCtrlTest, RowsAddedWithRedrawOffShowWhenRedrawIsOn)
{
    // An ordinary owner-drawn list that keeps its own items and starts empty.
    MakeList(0, LVS_OWNERDRAWFIXED);
    FixHeader(36);
    PumpMessages();
    CScrollBar* vbar = nullptr;
    for (CWnd* child = list.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        if (child->IsKindOf(RUNTIME_CLASS(CScrollBar)) && (child->GetStyle() & SBS_VERT))
            vbar = static_cast<CScrollBar*>(child);
    }
    ASSERT_NE(vbar, nullptr);
    host.drawn.clear();
    // Redraw is off from here until the TRUE message below.
    list.SendMessage(WM_SETREDRAW, FALSE);
    for (int i = 0; i < 20; ++i) {
        list.InsertItem(i, u"row");
        list.SetItemText(i, 1, u"V1.00");
    }
    PumpMessages();
    EXPECT_TRUE(host.drawn.empty());
    EXPECT_FALSE(vbar->IsWindowVisible());
    EXPECT_EQ(list.GetItemCount(), 20);
    // The geometry is still computed while redraw is off.
    EXPECT_EQ(list.GetCountPerPage(), 5) << "geometry asked for is current";
    list.SendMessage(WM_SETREDRAW, TRUE);
    PumpMessages();
    EXPECT_TRUE(vbar->IsWindowVisible());
    EXPECT_EQ(host.drawn, (std::vector<UINT>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ListCtrlTest, ItemsAndTextsOfAnOrdinaryList)
{
    // Style 0 gives an ordinary list with no owner drawing, holding its own items "row 0".."row
    // 2".
    MakeList(3, 0);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_TRUE(list.SetItemText(1, 2, u"12 MB"));
    // Column 3 and row 3 do not exist.
    EXPECT_FALSE(list.SetItemText(1, 3, u"no column"));
    EXPECT_FALSE(list.SetItemText(3, 0, u"no row"));
    EXPECT_EQ(list.GetItemText(1, 2), CString(u"12 MB"));
    EXPECT_EQ(list.GetItemText(2, 0), CString(u"row 2"));
    // An index past the end appends, giving 3.
    EXPECT_EQ(list.InsertItem(99, u"appended"), 3);
    // Deleting row 0 moves old row 1, with its "12 MB", to 0 and "appended" to 2. Afterwards row 3
    // no longer exists.
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemText(0, 2), CString(u"12 MB"));
    EXPECT_EQ(list.GetItemText(2, 0), CString(u"appended"));
    EXPECT_FALSE(list.DeleteItem(3));
    // Deleting a column moves the texts of the columns after it.
    EXPECT_TRUE(list.DeleteColumn(1));
    EXPECT_EQ(list.GetItemText(0, 1), CString(u"12 MB"));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    // Setting the count of a list that keeps its own items changes nothing.
    list.SetItemCountEx(10);
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ListCtrlTest, HeaderNoticesReachTheList)
{
    MakeList(3, 0);
    list.SetItemText(0, 1, u"a much longer version text");
    CHeaderCtrl* header = list.GetHeaderCtrl();
    CRect item;
    // The right edge of header item 1 is the divider between columns 1 and 2.
    header->GetItemRect(1, item);
    // A double click on the divider sizes the column to its widest text.
    SimulateMouse(header->m_hWnd, WM_LBUTTONDBLCLK, CPoint(item.right, 5));
    EXPECT_GT(list.GetColumnWidth(1), 80);
    // Row rectangles follow the new width.
    CRect rc;
    list.GetSubItemRect(0, 2, LVIR_LABEL, rc);
    // Column 2 now starts after 100 plus the new width of column 1.
    EXPECT_EQ(rc.left, 100 + list.GetColumnWidth(1));
    header->GetItemRect(0, item);
    // A click 10 pixels inside the header of column 0 gives one column click for sub-item 0.
    SimulateClick(header->m_hWnd, CPoint(item.left + 10, 5));
    EXPECT_EQ(host.columnClicks, std::vector<int>{0});
}

}  // namespace
