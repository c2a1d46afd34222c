// Tests of the list boxes: items, sorting, searching, the selection by mouse and keys with its
// notices, and the painted rows.
#include "platform/ui/listbox.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

// Make passes this id to Create, so the list's WM_COMMAND notices carry it in the low word of
// wParam, which is how CListParent tells them from other commands.
constexpr UINT kListId = 300;

// The parent records the list's notification codes in the order they arrive, so a test can compare
// the whole sequence at once.
class CListParent : public CWnd {
public:
    std::vector<WORD> notices;
    // The notice code is in the high word of wParam. Commands from other ids are not recorded, and
    // every command is reported as handled.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (LOWORD(wParam) == kListId)
            notices.push_back(HIWORD(wParam));
        return TRUE;
    }
};

// SetUp makes a visible 200 x 200 pop-up parent. Each test then calls Make once to create the list
// inside it.
class ListBoxTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The child list is destroyed before its parent window.
        m_list.DestroyWindow();
        m_parent.DestroyWindow();
        CWindowLayerTest::TearDown();
    }
    // The list is 150 x 100 at (10, 10) in the parent. dwStyle adds sorting, notices or nothing.
    void Make(DWORD dwStyle)
    {
        ASSERT_TRUE(m_list.Create(WS_CHILD | WS_VISIBLE | dwStyle, CRect(10, 10, 160, 110), &m_parent, kListId));
    }
    // Reads the texts back by index from 0 to GetCount() - 1, so comparing the result checks the
    // order the list keeps as well as its contents.
    std::vector<CString> Items()
    {
        std::vector<CString> out;
        for (int i = 0; i < m_list.GetCount(); ++i) {
            CString s;
            m_list.GetText(i, s);
            out.push_back(s);
        }
        return out;
    }
    CListParent m_parent;
    CListBox m_list;
};

TEST_F(ListBoxTest, SortedItemsSearchAndData)
{
    Make(LBS_SORT);
    m_list.AddString(u"pear");
    m_list.AddString(u"Apple");
    m_list.AddString(u"banana");
    EXPECT_EQ(Items(), (std::vector<CString>{u"Apple", u"banana", u"pear"}));
    // The search is a case-blind prefix match: "BAN" finds "banana" at 1. Started at 1, the search
    // for "a" first looks at 2 ("pear"), then wraps round to 0 ("Apple").
    EXPECT_EQ(m_list.FindString(-1, u"BAN"), 1);
    EXPECT_EQ(m_list.FindString(1, u"a"), 0);  // wraps round
    // Exact matching also ignores case, but the whole text must match, so "pea" finds nothing.
    EXPECT_EQ(m_list.FindStringExact(-1, u"PEAR"), 2);
    EXPECT_EQ(m_list.FindStringExact(-1, u"pea"), LB_ERR);
    EXPECT_EQ(m_list.SetItemData(2, 77), LB_OKAY);
    EXPECT_EQ(m_list.GetItemData(2), 77u);
    EXPECT_EQ(m_list.SelectString(-1, u"b"), 1);
    EXPECT_EQ(m_list.GetCurSel(), 1);
    // "banana" moves from index 1 to 0.
    m_list.DeleteString(0);
    EXPECT_EQ(m_list.GetCurSel(), 0);  // the selection moves with its item
    // Only indexes 0 to 2 exist.
    EXPECT_EQ(m_list.SetCurSel(5), LB_ERR);
    EXPECT_TRUE(m_parent.notices.empty());  // calls send nothing
}

TEST_F(ListBoxTest, MouseAndKeysSelectAndNotify)
{
    Make(LBS_NOTIFY);
    for (const char16_t* s : {u"one", u"two", u"three"})
        m_list.AddString(s);
    // Rows stack at multiples of this height, so row 1 starts at h and row 2 at 2h.
    const int h = m_list.GetItemHeight(0);
    ASSERT_GT(h, 0);
    CRect rc;
    m_list.GetItemRect(1, &rc);
    EXPECT_EQ(rc.top, h);
    // y = h + 1 falls just inside row 1.
    SimulateClick(m_list.m_hWnd, CPoint(5, h + 1));
    PumpMessages();
    EXPECT_EQ(m_list.GetCurSel(), 1);
    SimulateKey(m_list.m_hWnd, VK_DOWN);
    EXPECT_EQ(m_list.GetCurSel(), 2);
    SimulateMouse(m_list.m_hWnd, WM_LBUTTONDBLCLK, CPoint(5, 2 * h + 1));
    PumpMessages();
    // The click and the down key each give a selection change. The double click on row 2, which is
    // already selected, adds only the double-click notice.
    EXPECT_EQ(m_parent.notices, (std::vector<WORD>{LBN_SELCHANGE, LBN_SELCHANGE, LBN_DBLCLK}));
    BOOL bOutside = FALSE;
    // 5h is below the three rows, which end at 3h. The nearest item, 2, is returned and the point
    // is flagged as outside.
    EXPECT_EQ(m_list.ItemFromPoint(CPoint(5, 5 * h), bOutside), 2u);
    EXPECT_TRUE(bOutside);
}

TEST_F(ListBoxTest, TheSelectedRowIsPaintedInTheHighlightColours)
{
    Make(0);
    m_list.AddString(u"one");
    m_list.AddString(u"two");
    m_list.SetCurSel(1);
    PumpMessages();
    const int h = m_list.GetItemHeight(0);
    // x = 140 is inside the 150-wide list. y = h + 1 lies in the selected row 1, and y = 1 lies in
    // the unselected row 0.
    EXPECT_EQ(GetWindowPixel(m_list.m_hWnd, 140, h + 1), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(m_list.m_hWnd, 140, 1), GetSysColor(COLOR_WINDOW));
}

}  // namespace
