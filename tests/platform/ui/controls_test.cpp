// Tests of the layer's controls: buttons (owner-drawn states, clicks, check boxes), statics and
// the control colour hook, the tab strip, combo boxes and edit fields.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/ui/app.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/dc.h"
#include "platform/ui/edit.h"
#include "platform/ui/static.h"
#include "platform/ui/tabctrl.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// Colours that CStateButton paints, one for each owner-draw state. The tests read them back from
// the window image to tell which state the last DrawItem call saw.
constexpr COLORREF kNormal = RGB(0, 0, 255), kSelected = RGB(255, 0, 0), kFocus = RGB(0, 255, 0),
                   kDisabled = RGB(128, 128, 128);

// An owner-drawn button that paints its state as a colour.
class CStateButton : public CButton {
public:
    // Holds the itemState of the most recent DrawItem call; it stays 0 until the first draw.
    UINT lastState = 0;
    int draws = 0;
    // Picks one colour by precedence: selected beats focus, and focus beats disabled. A pressed
    // button that also has focus therefore reads as kSelected, and a focused button that is not
    // pressed reads as kFocus.
    void DrawItem(LPDRAWITEMSTRUCT dis) override
    {
        ++draws;
        lastState = dis->itemState;
        COLORREF c = kNormal;
        if (dis->itemState & ODS_SELECTED)
            c = kSelected;
        else if (dis->itemState & ODS_FOCUS)
            c = kFocus;
        else if (dis->itemState & ODS_DISABLED)
            c = kDisabled;
        // Fills the whole item rectangle, so any pixel inside the button shows the chosen colour.
        CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, c);
    }
};

// Parent of every control in these tests. It records the commands, notifications, colour requests
// and clicks that reach it, so each test can check what the control sent.
class CHost : public CWnd {
public:
    std::vector<std::pair<UINT, UINT>> commands;  // id, code
    // Codes from every WM_NOTIFY, in the order they arrive; tests clear it before the step they
    // check.
    std::vector<UINT> tabCodes;
    // Result given back for TCN_SELCHANGING; a nonzero value keeps the tab strip from changing its
    // selection.
    LRESULT vetoSelChanging = 0;
    // Brush returned for non-edit colour requests; tests look for its colour in the control's
    // background.
    CBrush ground{RGB(251, 226, 207)};
    // 99 marks that no colour request has been seen yet; each WM_CTLCOLOR overwrites it with the
    // control type.
    UINT lastCtlColor = 99;
    // Points of left-button presses that reach the host itself, in the host's client coordinates.
    std::vector<CPoint> clicks;
    void OnLButtonDown(UINT, CPoint p) { clicks.push_back(p); }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // Only control notifications carry the child's handle in lParam; commands with a zero
        // lParam are passed on but not recorded.
        if (lParam)
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CWnd::OnCommand(wParam, lParam);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        // Every notification code is recorded, not only the tab codes.
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        tabCodes.push_back(nm->code);
        // Returning TRUE makes vetoSelChanging the control's answer; all other codes go on to the
        // default routing.
        if (nm->code == TCN_SELCHANGING) {
            *pResult = vetoSelChanging;
            return TRUE;
        }
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
    {
        lastCtlColor = nCtlColor;
        // Edit and list-box requests keep the default colours. Every other control type gets
        // transparent text in RGB(200, 0, 0) over the ground brush.
        if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX)
            return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(RGB(200, 0, 0));
        // The CBrush converts to its handle; the host owns it, so the brush outlives the controls'
        // paints.
        return ground;
    }
    DECLARE_MESSAGE_MAP()
};
// Routes WM_CTLCOLOR and WM_LBUTTONDOWN to the handlers above. OnCommand and OnNotify are virtual
// overrides and need no entries.
BEGIN_MESSAGE_MAP(CHost, CWnd)
    ON_WM_CTLCOLOR()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class ControlsTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        // Stops before creating the host if the base setup failed.
        ASSERT_FALSE(HasFatalFailure());
        // A visible 400 x 300 popup with no parent; each test creates its controls as its children
        // at fixed client positions.
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The host goes before the base teardown, so its children are destroyed while the window
        // layer still exists.
        host.DestroyWindow();
        vexa_test::CWindowLayerTest::TearDown();
    }
    CHost host;
};

TEST_F(ControlsTest, OwnerDrawnButtonDrawsEachState)
{
    CStateButton b;
    ASSERT_TRUE(b.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40), &host, 5));
    // Lets the first paint run, so the image shows the initial state.
    PumpMessages();
    EXPECT_EQ(GetWindowPixel(b.m_hWnd, 20, 10), kNormal);
    // (20, 10) lies inside the 50 x 30 button.
    SimulateMouse(b.m_hWnd, WM_LBUTTONDOWN, CPoint(20, 10));
    PumpMessages();
    EXPECT_TRUE(b.lastState & ODS_SELECTED);
    EXPECT_TRUE(b.lastState & ODS_FOCUS);  // a press takes the focus
    EXPECT_EQ(GetWindowPixel(b.m_hWnd, 20, 10), kSelected);
    // Leaving the button while held shows it up again; coming back pushes it again.
    SimulateMouse(b.m_hWnd, WM_MOUSEMOVE, CPoint(200, 10), TRUE, MK_LBUTTON);
    // With the button held, x = 200 is outside it. The selected bit drops but the focus stays, so
    // the button paints kFocus.
    PumpMessages();
    EXPECT_EQ(GetWindowPixel(b.m_hWnd, 20, 10), kFocus);
    SimulateMouse(b.m_hWnd, WM_MOUSEMOVE, CPoint(20, 10), TRUE, MK_LBUTTON);
    // Coming back and releasing inside completes exactly one click, reported as BN_CLICKED with id
    // 5.
    SimulateMouse(b.m_hWnd, WM_LBUTTONUP, CPoint(20, 10));
    PumpMessages();
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0], std::make_pair(5u, static_cast<UINT>(BN_CLICKED)));
    EXPECT_EQ(GetWindowPixel(b.m_hWnd, 20, 10), kFocus);
    // Moving the focus away first means the disabled draw carries ODS_DISABLED alone, which the
    // exact comparison below needs.
    host.SetFocus();
    b.EnableWindow(FALSE);
    PumpMessages();
    EXPECT_EQ(b.lastState, static_cast<UINT>(ODS_DISABLED));
    EXPECT_EQ(GetWindowPixel(b.m_hWnd, 20, 10), kDisabled);
    SimulateClick(b.m_hWnd, CPoint(20, 10));  // a disabled button gets no input
    EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(ControlsTest, AReleaseOutsideTheButtonDoesNotClick)
{
    CButton b;
    ASSERT_TRUE(b.Create(u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 60, 40), &host, 6));
    // Pressed at (5, 5) inside the button, then released at x = 300, beyond its 50-pixel width.
    SimulateMouse(b.m_hWnd, WM_LBUTTONDOWN, CPoint(5, 5));
    SimulateMouse(b.m_hWnd, WM_LBUTTONUP, CPoint(300, 5));
    EXPECT_TRUE(host.commands.empty());
    // The button must let go of the mouse capture even when no click results.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, AutoCheckBoxTogglesAndAsksForItsColours)
{
    CButton check;
    ASSERT_TRUE(check.Create(u"Select All", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 50, 150, 70), &host, 7));
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
    // (5, 10) hits the box at the left end of the 140 x 20 control.
    SimulateClick(check.m_hWnd, CPoint(5, 10));
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    SimulateClick(check.m_hWnd, CPoint(5, 10));
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
    check.SetCheck(BST_CHECKED);  // no notification for a set
    // Both commands come from the two clicks; SetCheck added none.
    EXPECT_EQ(host.commands.size(), 2u);
    PumpMessages();
    // After painting, the last colour request is the check box's own, of the static kind, so it
    // got the ground brush.
    EXPECT_EQ(host.lastCtlColor, static_cast<UINT>(CTLCOLOR_STATIC));
    // The ground comes from the parent's brush; the text from its colour.
    EXPECT_EQ(GetWindowPixel(check.m_hWnd, 139, 1), RGB(251, 226, 207));
    // Scans right of the box for any pixel in the host's text colour, which shows the label used
    // the colour OnCtlColor set.
    bool red = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 140; ++x)
            red = red || GetWindowPixel(check.m_hWnd, x, y) == RGB(200, 0, 0);
    EXPECT_TRUE(red);
}

TEST_F(ControlsTest, StaticTextUsesTheParentsColoursAndPassesClicksThrough)
{
    CStatic label;
    ASSERT_TRUE(label.Create(u"Disk", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(10, 100, 110, 120), &host, 8));
    PumpMessages();
    EXPECT_EQ(host.lastCtlColor, static_cast<UINT>(CTLCOLOR_STATIC));
    // (95, 15) lies right of the short "Disk" text in the 100 x 20 label.
    EXPECT_EQ(GetWindowPixel(label.m_hWnd, 95, 15), RGB(251, 226, 207));
    SimulateClick(label.m_hWnd, CPoint(3, 4));
    ASSERT_EQ(host.clicks.size(), 1u);
    // The label sits at (10, 100), so its (3, 4) is the host's (13, 104).
    EXPECT_EQ(host.clicks[0], CPoint(13, 104));  // the host had the click, in its own coordinates
    CStatic notify;
    ASSERT_TRUE(notify.Create(u"link", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 130, 110, 150), &host, 9));
    SimulateClick(notify.m_hWnd, CPoint(3, 3));
    EXPECT_EQ(host.clicks.size(), 1u);  // a notifying static keeps its clicks
    ASSERT_EQ(host.commands.size(), 1u);
    // Instead of passing the click on, the notifying static sends STN_CLICKED with its id 9.
    EXPECT_EQ(host.commands[0], std::make_pair(9u, static_cast<UINT>(STN_CLICKED)));
}

TEST_F(ControlsTest, TabItemRectanglesFollowTheFontAndPadding)
{
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 380, 40), &host, 10));
    CFont font;
    // A cell height of 23 feeds the expected item height below.
    font.CreateFont(23, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    tabs.SetFont(&font);
    EXPECT_EQ(tabs.GetCurSel(), -1);
    EXPECT_EQ(tabs.InsertItem(0, u"Updates"), 0);
    EXPECT_EQ(tabs.InsertItem(1, u"Installed Programs"), 1);
    EXPECT_EQ(tabs.GetCurSel(), 0);  // the first tab is selected
    CClientDC dc(&tabs);
    CFont* old = dc.SelectObject(&font);
    // Each tab is its text width plus 6 on each side plus 6 more. If "Updates" measures 70, w0 =
    // 70 + 12 + 6 = 88.
    const int w0 = dc.GetTextExtent(CString(u"Updates")).cx + 2 * 6 + 6;
    const int w1 = dc.GetTextExtent(CString(u"Installed Programs")).cx + 2 * 6 + 6;
    dc.SelectObject(old);
    CRect r0, r1;
    ASSERT_TRUE(tabs.GetItemRect(0, r0));
    ASSERT_TRUE(tabs.GetItemRect(1, r1));
    // Items start at (2, 2). The height is 23 + 3 above + 3 below + 2 = 31, so the bottom is 33.
    EXPECT_EQ(r0, CRect(2, 2, 2 + w0, 2 + 23 + 2 * 3 + 2));
    // The second item starts where the first one ends and shares its bottom.
    EXPECT_EQ(r1, CRect(2 + w0, 2, 2 + w0 + w1, r0.bottom));
    // Only two items exist, so index 2 fails.
    EXPECT_FALSE(tabs.GetItemRect(2, r1));
}

TEST_F(ControlsTest, ClickingATabNotifiesAndSetCurSelDoesNot)
{
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 380, 40), &host, 10));
    tabs.InsertItem(0, u"one");
    tabs.InsertItem(1, u"two");
    CRect r1;
    tabs.GetItemRect(1, r1);
    // With the veto set, the click's TCN_SELCHANGING returns 1.
    host.vetoSelChanging = 1;
    SimulateClick(tabs.m_hWnd, r1.CenterPoint());
    EXPECT_EQ(tabs.GetCurSel(), 0);  // the parent kept the selection
    host.vetoSelChanging = 0;
    host.tabCodes.clear();
    SimulateClick(tabs.m_hWnd, r1.CenterPoint());
    EXPECT_EQ(tabs.GetCurSel(), 1);
    // More codes may follow, so only the order of the first two is checked.
    ASSERT_GE(host.tabCodes.size(), 2u);
    EXPECT_EQ(host.tabCodes[0], static_cast<UINT>(TCN_SELCHANGING));
    EXPECT_EQ(host.tabCodes[1], static_cast<UINT>(TCN_SELCHANGE));
    host.tabCodes.clear();
    // SetCurSel returns the previous selection, 1, and notifies nobody.
    EXPECT_EQ(tabs.SetCurSel(0), 1);
    EXPECT_TRUE(host.tabCodes.empty());
    EXPECT_TRUE(tabs.DeleteAllItems());
    EXPECT_EQ(tabs.GetItemCount(), 0);
    // With no items left, the selection is back to -1, as before the first insert.
    EXPECT_EQ(tabs.GetCurSel(), -1);
}

// Owner-drawn tab strip that only records each DrawItem call's item index and state.
class COwnerTab : public CTabCtrl {
public:
    std::vector<std::pair<UINT, UINT>> drawn;  // item, state
    void DrawItem(LPDRAWITEMSTRUCT dis) override { drawn.emplace_back(dis->itemID, dis->itemState); }
};

TEST_F(ControlsTest, OwnerDrawnTabsAreDrawnThroughDrawItem)
{
    COwnerTab tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_OWNERDRAWFIXED, CRect(0, 0, 300, 40), &host, 11));
    tabs.InsertItem(0, u"a");
    tabs.InsertItem(1, u"b");
    PumpMessages();
    ASSERT_EQ(tabs.drawn.size(), 2u);
    // The first insert selected item 0, so it is drawn with ODS_SELECTED and item 1 with state 0.
    EXPECT_EQ(tabs.drawn[0], std::make_pair(0u, static_cast<UINT>(ODS_SELECTED)));
    EXPECT_EQ(tabs.drawn[1], std::make_pair(1u, 0u));
}

TEST_F(ControlsTest, ComboBoxListOperations)
{
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, CRect(10, 10, 200, 210), &host, 12));
    EXPECT_EQ(combo.AddString(u"pear"), 0);
    // "Apple" sorts before "pear" and takes index 0; "banana" then lands between them at 1.
    EXPECT_EQ(combo.AddString(u"Apple"), 0);  // sorted without regard to case
    EXPECT_EQ(combo.AddString(u"banana"), 1);
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    CString s;
    combo.GetLBText(2, s);
    EXPECT_EQ(s, CString(u"pear"));
    // FindString matches a prefix regardless of case; FindStringExact needs the whole string, so
    // "ban" fails.
    EXPECT_EQ(combo.FindString(-1, u"BAN"), 1);
    EXPECT_EQ(combo.FindStringExact(-1, u"ban"), CB_ERR);
    // The search starts after index 1, so it begins at 2 and finds "pear".
    EXPECT_EQ(combo.FindString(1, u"p"), 2);
    EXPECT_EQ(combo.SetCurSel(2), 2);
    // An out-of-range index fails with CB_ERR and also clears the selection, which GetCurSel
    // reports as -1.
    EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), -1);
    combo.SetCurSel(1);
    // A drop-down list shows the selected item's text as its window text.
    combo.GetWindowText(s);
    EXPECT_EQ(s, CString(u"banana"));
    combo.SetItemData(1, 42);
    EXPECT_EQ(combo.GetItemData(1), 42u);
    // DeleteString returns the count left: 3 - 1 = 2.
    EXPECT_EQ(combo.DeleteString(0), 2);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_TRUE(host.commands.empty());  // none of these notify
    CRect wr, dropped;
    combo.GetWindowRect(wr);
    combo.GetDroppedControlRect(dropped);
    // Although created 200 tall, the window itself is only the closed face; the dropped rectangle
    // keeps the full 200.
    EXPECT_LT(wr.Height(), 40);  // the face only
    EXPECT_EQ(dropped.Height(), 200);
}

TEST_F(ControlsTest, ChoosingInAComboBoxSendsSelChange)
{
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 200, 210), &host, 13));
    combo.AddString(u"one");
    combo.AddString(u"two");
    combo.SetCurSel(0);
    combo.SetFocus();
    // On a focused, closed drop-down list, the down arrow moves the selection from 0 to 1 and
    // notifies the parent.
    SimulateKey(combo.m_hWnd, VK_DOWN);
    EXPECT_EQ(combo.GetCurSel(), 1);
    ASSERT_FALSE(host.commands.empty());
    EXPECT_EQ(host.commands.back(), std::make_pair(13u, static_cast<UINT>(CBN_SELCHANGE)));
}

TEST_F(ControlsTest, EditTextAndChangeNotifications)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD, CRect(10, 10, 200, 32), &host, 14));
    // Setting the text from code also sends EN_CHANGE.
    edit.SetWindowText(u"secret");
    CString s;
    edit.GetWindowText(s);
    EXPECT_EQ(s, CString(u"secret"));
    ASSERT_FALSE(host.commands.empty());
    EXPECT_EQ(host.commands.back(), std::make_pair(14u, static_cast<UINT>(EN_CHANGE)));
    edit.SetFocus();
    // Selecting everything makes the typed 'X' replace "secret".
    edit.SetSel(0, -1);
    SimulateKey(edit.m_hWnd, 'X', u'X');
    edit.GetWindowText(s);
    EXPECT_EQ(s, CString(u"X"));
    // Typing sets the modify flag.
    EXPECT_TRUE(edit.GetModify());
    int a = -1, b = -1;
    edit.SetSel(0, 1);
    edit.GetSel(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

}  // namespace
