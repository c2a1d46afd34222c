// Tests of the grid list in a window: clicks and the messages they send, hover, scrolling and
// the editor, deletion with the editor open, the header's press, and the painted cells.
#include "controls/mylistctrl.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"

namespace {

// The parent's NM_CLICK entry matches this id, so the list must be created with it for clicks to
// be counted.
constexpr UINT kListId = 1037;
constexpr COLORREF kWhite = RGB(255, 255, 255);
// AddRow gives status cells this text colour; the painting tests count pixels of exactly this
// value to find the status text.
constexpr COLORREF kStatusGrey = 0x00676767;

// Columns are inserted in this order, so each value is both a column index and a header item
// index; COL_COUNT is used to loop over all six.
enum Column { COL_NAME, COL_VERSION, COL_STATUS, COL_BUTTON, COL_SIZE, COL_LINK, COL_COUNT };

// One message as the parent got it, with the list's state read while the message was being
// handled, not after.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    BOOL cellCheck;      // the row's check cell as the handler saw it
    bool headerCapture;  // the header held the mouse when the message came
};

// The list's parent, as a page is: records every message of the list.
class CRecordingParent : public CWnd {
public:
    // Record and OnMeasureItem use the list only through this pointer; while it is null, cellCheck
    // stays FALSE and headerCapture stays false.
    CMyListCtrl2* pList = nullptr;
    std::vector<Received> got;
    // WM_LISTCTRL_VIEWCHANGED is only counted, not stored in got, so tests compare the count
    // before and after a step.
    int viewChanged = 0;
    int clicks = 0;

    // Every custom message funnels here; it snapshots the check cell of row wParam in column 0 and
    // whether the header holds mouse capture, then returns 0.
    LRESULT Record(UINT message, WPARAM wParam, LPARAM lParam)
    {
        Received r{message, wParam, lParam, FALSE, false};
        if (pList) {
            // wParam is taken as a row for every message, even header clicks where it holds a
            // column; only the check-click test reads cellCheck.
            r.cellCheck = pList->GetCellCheck(static_cast<int>(wParam), 0);
            CHeaderCtrl* pHeader = pList->GetHeaderCtrl();
            // Capture is sampled inside the handler, which lets the header test tell whether the
            // message came before the header took the mouse.
            r.headerCapture = pHeader && ::GetCapture() == pHeader->m_hWnd;
        }
        got.push_back(r);
        return 0;
    }
    LRESULT OnButtonClick(WPARAM w, LPARAM l) { return Record(WM_LISTCTRL_BUTTONCLICK, w, l); }
    LRESULT OnLinkClick(WPARAM w, LPARAM l) { return Record(WM_LISTCTRL_LINKCLICK, w, l); }
    LRESULT OnRowCheck(WPARAM w, LPARAM l) { return Record(WM_LISTCTRL_ROWCHECK, w, l); }
    LRESULT OnCheckClick(WPARAM w, LPARAM l) { return Record(WM_LISTCTRL_CHECKCLICK, w, l); }
    LRESULT OnComboSelChange(WPARAM w, LPARAM l) { return Record(WM_LISTCTRL_COMBOSELCHANGE, w, l); }
    LRESULT OnHeaderItemClick(WPARAM w, LPARAM l) { return Record(WM_HEADER_ITEMCLICK, w, l); }
    LRESULT OnViewChanged(WPARAM, LPARAM)
    {
        ++viewChanged;
        return 0;
    }
    // The owner-drawn list asks its parent for the item height; passing the request back to the
    // list lets the list answer it.
    afx_msg void OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
    {
        if (pList)
            pList->MeasureItem(lpMeasureItemStruct);
    }
    afx_msg void OnClickList(NMHDR*, LRESULT* pResult)
    {
        // Counts each NM_CLICK from the list, whether or not a custom message followed.
        ++clicks;
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRecordingParent, CWnd)
    ON_MESSAGE(WM_LISTCTRL_BUTTONCLICK, OnButtonClick)
    ON_MESSAGE(WM_LISTCTRL_LINKCLICK, OnLinkClick)
    ON_MESSAGE(WM_LISTCTRL_ROWCHECK, OnRowCheck)
    ON_MESSAGE(WM_LISTCTRL_CHECKCLICK, OnCheckClick)
    ON_MESSAGE(WM_LISTCTRL_COMBOSELCHANGE, OnComboSelChange)
    ON_MESSAGE(WM_HEADER_ITEMCLICK, OnHeaderItemClick)
    ON_MESSAGE(WM_LISTCTRL_VIEWCHANGED, OnViewChanged)
    ON_WM_MEASUREITEM()
    ON_NOTIFY(NM_CLICK, kListId, OnClickList)
END_MESSAGE_MAP()

class MyListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-grid-test-XXXXXX").string();
        // mkdtemp writes the real folder name over the XXXXXX in the buffer, so tmpl holds the
        // created path afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        // Whatever the code writes to its runtime folder lands in this temporary folder, which
        // TearDown removes.
        SetRuntimeFolder(CString::FromUtf8(m_dir));
        AfxWinInit();
        // The static counter survives between tests, so it is reset here;
        // SelectedRowsPostTheViewChangeOnce checks its final value.
        CMyListCtrl2::s_nSelectionNotice = 0;
        parent.pList = &list;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"page", WS_POPUP | WS_VISIBLE, 0, 0, 700, 340, nullptr, nullptr));
        font.CreateFont(17, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    }
    void TearDown() override
    {
        list.DestroyWindow();
        parent.DestroyWindow();
        AfxWinTerm();
        // The runtime folder is cleared before its directory is deleted.
        SetRuntimeFolder(CString());
        std::filesystem::remove_all(m_dir);
    }

    // The update page's list: six columns, rows of 36 pixels under a 36-pixel header.
    void MakeList(int nRows, CRect rect = CRect(5, 5, 675, 305))
    {
        // With LVS_OWNERDATA the row count can also be set directly by SetItemCountEx, which one
        // case of EditorClosesWhenTheRowsMoveOtherwise uses to take rows away.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, rect, &parent,
                                kListId));
        list.SetFont(&font);
        list.SetRowHeight(36);
        list.ModifyStyle(0, LVS_OWNERDRAWFIXED);
        // The widths add up to 150+80+200+80+75+66 = 651 pixels, which fits inside the
        // 670-pixel-wide list, so every column is fully shown.
        list.InsertColumn(COL_NAME, u"Program", LVCFMT_LEFT, 150);
        list.InsertColumn(COL_VERSION, u"Version", LVCFMT_LEFT, 80);
        list.InsertColumn(COL_STATUS, u"Status", LVCFMT_LEFT, 200);
        list.InsertColumn(COL_BUTTON, u" ", LVCFMT_CENTER, 80);
        list.InsertColumn(COL_SIZE, u"Size(MB)", LVCFMT_RIGHT, 75);
        list.InsertColumn(COL_LINK, u" ", LVCFMT_CENTER, 66);
        // Runs after all six columns exist; NewColumnsGrowTheHeaderTableLeftAligned expects the
        // header table to hold six items at this point.
        list.InitHeader();
        for (int r = 0; r < nRows; ++r)
            AddRow(r);
        // Lets the list and header finish their layout before tests read rectangles.
        PumpMessages();
    }
    // A row of every kind, as the update page builds it.
    void AddRow(int r, bool withName = true)
    {
        // The "initialize" text in column 0 is overwritten by the name when withName is true;
        // without it column 0 gets no cell, and the painting tests expect such a row to be left
        // unpainted.
        list.InsertItem(r, u"initialize");
        CString name;
        name.Format(u"Vehicle %d", r);
        if (withName) {
            list.SetItemText(r, COL_NAME, name);
            list.SetCellType(r, COL_NAME, CELL_TYPE_CHECK);
        }
        list.SetItemText(r, COL_STATUS, u"Need To Update");
        list.SetCellTextColor(r, COL_STATUS, kStatusGrey);
        list.SetItemText(r, COL_VERSION, u"V2.00");
        // The combo's entries are its own text followed by the added items, V2.00, V1.00 and
        // V0.90, the list ComboChoiceCarriesTheRow compares against.
        list.SetCellType(r, COL_VERSION, CELL_TYPE_COMBO);
        list.AddCellComboItem(r, COL_VERSION, u"V1.00");
        list.AddCellComboItem(r, COL_VERSION, u"V0.90");
        list.SetItemText(r, COL_BUTTON, u"Update");
        list.SetCellType(r, COL_BUTTON, CELL_TYPE_BUTTON);
        list.SetItemText(r, COL_LINK, u"Help");
        list.SetCellType(r, COL_LINK, CELL_TYPE_LINK);
        list.SetItemText(r, COL_SIZE, u"12.50");
    }
    CRect Cell(int r, int c)
    {
        CRect rect;
        // Rectangles are in the list's client coordinates, the same ones At and SimulateClick use.
        list.GetSubItemRect(r, c, LVIR_LABEL, rect);
        return rect;
    }
    CPoint Centre(int r, int c) { return Cell(r, c).CenterPoint(); }
    COLORREF At(int x, int y) { return GetWindowPixel(list.m_hWnd, x, y); }
    // Counts pixels exactly equal to clr, with the rectangle's right and bottom edges excluded.
    int Count(const CRect& rect, COLORREF clr)
    {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                n += At(x, y) == clr ? 1 : 0;
        return n;
    }
    void Repaint()
    {
        // Invalidating and then pumping makes sure WM_PAINT has been handled before any pixel is
        // read.
        list.Invalidate();
        PumpMessages();
    }

    CRecordingParent parent;
    CMyListCtrl2 list;
    CFont font;
    std::string m_dir;
};

TEST_F(MyListCtrlTest, PictureOfEveryCellKindAndState)
{
    MakeList(0);
    // Row 1: checked, bold, selected. Row 2: everything disabled. Row 3: the hovered button.
    // Row 5: no cell in column 0, so not painted.
    for (int r = 0; r < 6; ++r)
        AddRow(r, r != 5);
    list.SetRowCheck(1, TRUE);
    list.SetCellCheck(1, COL_NAME, TRUE);
    list.SetCellBold(1, COL_NAME, TRUE);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    for (int c = 0; c < COL_COUNT; ++c)
        list.SetCellEnable(2, c, FALSE);
    list.SetCellCheck(2, COL_NAME, TRUE);
    list.SetItemText(3, COL_SIZE, u"0.00");
    PumpMessages();
    // The move over row 3's button is pumped before the repaint, so the hover mark is set when the
    // row is drawn.
    SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(3, COL_BUTTON));
    PumpMessages();
    Repaint();
    // The PNGs are written under the build directory and the test only checks that saving
    // succeeds.
    std::filesystem::create_directories(std::string(VEXA_BINARY_DIR) + "/png");
    const CString path = CString::FromUtf8(std::string(VEXA_BINARY_DIR) + "/png/grid_list.png");
    EXPECT_TRUE(SaveWindowPng(parent.m_hWnd, path));

    // Row backgrounds: white, and the selected row's grey.
    EXPECT_EQ(At(Cell(0, COL_STATUS).right - 3, Centre(0, COL_STATUS).y), kWhite);
    // Both probes sit 3 pixels inside the status cell's right edge, away from the cell's text.
    EXPECT_EQ(At(Cell(1, COL_STATUS).right - 3, Centre(1, COL_STATUS).y), CMyListCtrl2::CLR_SELECTED_ROW);
    // Each gradient runs from its first colour on its top line to its last on its bottom line,
    // one line of colour at a time.
    struct GRADIENT {
        const char* name;
        int x;
        int top;
        int bottom;
        COLORREF clrTop;
        COLORREF clrBottom;
    };
    std::vector<GRADIENT> gradients;
    // Rows 0, 2 and 3 give the normal, disabled and hovered button; each face is the cell less 7
    // pixels at the sides and 5 at the top and bottom, probed 3 pixels in from its left edge, from
    // 2 below its top to 3 above its bottom.
    for (int r : {0, 2, 3}) {
        CRect face = Cell(r, COL_BUTTON);
        face.DeflateRect(7, 5, 7, 5);
        const bool disabled = r == 2;
        gradients.push_back({r == 0 ? "button" : disabled ? "disabled button" : "hovered button", face.left + 3,
                             face.top + 2, face.bottom - 3, disabled ? RGB(234, 234, 234) : RGB(251, 252, 253),
                             disabled ? RGB(237, 237, 237) : r == 0 ? RGB(218, 229, 234) : RGB(216, 228, 233)});
    }
    {
        CRect combo = Cell(0, COL_VERSION);
        combo.DeflateRect(2, 6, 2, 6);
        CRect arrow(combo.left, combo.top + 2, combo.right - 2, combo.bottom - 3);
        // The arrow's width is three quarters of its height, rounded down: an arrow 19 pixels high
        // is 19*3/4 = 14 pixels wide, measured back from its right edge.
        arrow.left = arrow.right - arrow.Height() * 3 / 4;
        arrow.DeflateRect(1, 1);
        gradients.push_back({"version box", arrow.left, arrow.top, arrow.bottom, RGB(225, 234, 254), RGB(174, 200, 247)});
        CRect area = Cell(0, COL_NAME);
        area.DeflateRect(2, 5, 7, 5);
        // Half the area's height less 7 is the top of a 14-pixel box centred in the area; the
        // probe runs from 1 below that top to 12 below it, 5 pixels in from the area's left.
        const int boxTop = area.top + area.Height() / 2 - 7;
        gradients.push_back(
            {"check box", area.left + 3 + 2, boxTop + 1, boxTop + 12, RGB(226, 226, 221), RGB(255, 255, 255)});
    }
    for (const GRADIENT& g : gradients) {
        SCOPED_TRACE(g.name);
        // Both end lines must match exactly; between them the loop only checks that colours keep
        // moving one way.
        EXPECT_EQ(At(g.x, g.top), g.clrTop);
        EXPECT_EQ(At(g.x, g.bottom), g.clrBottom);
        for (int y = g.top + 1; y <= g.bottom; ++y) {
            const COLORREF above = At(g.x, y - 1), here = At(g.x, y);
            // The shifts of 0, 8 and 16 pick out the red, green and blue bytes of a COLORREF.
            for (int shift : {0, 8, 16}) {
                const int from = (g.clrTop >> shift) & 0xFF, to = (g.clrBottom >> shift) & 0xFF;
                const int a = (above >> shift) & 0xFF, b = (here >> shift) & 0xFF;
                // Never back, never past the end colour.
                EXPECT_TRUE(to >= from ? a <= b && b <= to : a >= b && b >= to) << "line " << y - g.top;
            }
        }
    }
    // The hovered button's inner frame.
    CRect hovered = Cell(3, COL_BUTTON);
    hovered.DeflateRect(7, 5, 7, 5);
    EXPECT_EQ(At(hovered.left + 1, hovered.CenterPoint().y), RGB(114, 208, 254));

    // The editor open over row 0's version (the click selects the row): the list leaves the
    // row's own background beneath it, nothing of the version box it covers.
    SimulateClick(list.m_hWnd, Centre(0, COL_VERSION));
    PumpMessages();
    ASSERT_NE(list.GetEditor(), nullptr);
    ASSERT_EQ(list.GetEditor()->nRow, 0);
    // The click also selected row 0, so its background is now the selected-row grey.
    ASSERT_EQ(At(Cell(0, COL_STATUS).right - 3, Centre(0, COL_STATUS).y), CMyListCtrl2::CLR_SELECTED_ROW);
    CRect bounds;
    // LVIR_BOUNDS is the whole cell, not just its label; the loop leaves out the cell's top and
    // bottom lines.
    ASSERT_TRUE(list.GetSubItemRect(0, COL_VERSION, LVIR_BOUNDS, bounds));
    int nOther = 0;
    for (int y = bounds.top + 1; y < bounds.bottom - 1; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            nOther += At(x, y) != CMyListCtrl2::CLR_SELECTED_ROW ? 1 : 0;
    EXPECT_EQ(nOther, 0);
    const CString pathEditor = CString::FromUtf8(std::string(VEXA_BINARY_DIR) + "/png/grid_list_editor.png");
    EXPECT_TRUE(SaveWindowPng(parent.m_hWnd, pathEditor));
}

// Chooses an entry of the open editor as a user does: the focused drop-down list and a key.
void ChooseNext(CMyListCtrl2& list)
{
    CMyCombox& combo = list.GetEditor()->combo;
    combo.SetFocus();
    // VK_DOWN moves to the entry after the current one: once from V2.00 gives V1.00, twice gives
    // V0.90, which the deletion tests use.
    SimulateKey(combo.m_hWnd, VK_DOWN);
    PumpMessages();
}

TEST_F(MyListCtrlTest, SetItemTextCreatesCellsOnlyAtValidPositions)
{
    MakeList(1);
    // The cell count before the bad calls shows that a rejected call makes no cell.
    const int before = list.GetCells().GetCellCount();
    EXPECT_FALSE(list.SetItemText(-1, 0, u"x"));
    // Column 256 and the negative indices are rejected.
    EXPECT_FALSE(list.SetItemText(0, 256, u"x"));
    EXPECT_FALSE(list.SetItemText(0, -1, u"x"));
    EXPECT_EQ(list.GetCells().GetCellCount(), before);
    // The list has one row, so row 7 is out of range: the call fails and reading the cell gives an
    // empty string.
    EXPECT_FALSE(list.SetCellBold(7, 0, TRUE));
    EXPECT_EQ(list.GetCellText(7, 0), CString());
    EXPECT_TRUE(list.SetItemText(0, COL_SIZE, u"13.00"));
    EXPECT_EQ(list.GetCellText(0, COL_SIZE), CString(u"13.00"));
}

TEST_F(MyListCtrlTest, ClicksSendTheirMessages)
{
    MakeList(5);
    list.SetCellEnable(2, COL_BUTTON, FALSE);
    // Row 4's version has a single item: it looks and clicks like text.
    list.DeleteRow(4);
    AddRow(4);
    list.DeleteAllItems();
    for (int r = 0; r < 4; ++r)
        AddRow(r);
    // Row 4 is built by hand with a combo cell that has only its own text, V5.00, and no added
    // items.
    list.InsertItem(4, u"initialize");
    list.SetItemText(4, COL_NAME, u"Single");
    list.SetCellType(4, COL_NAME, CELL_TYPE_CHECK);
    list.SetItemText(4, COL_VERSION, u"V5.00");
    list.SetCellType(4, COL_VERSION, CELL_TYPE_COMBO);
    // The disable from before DeleteAllItems is applied again to the rebuilt row 2.
    list.SetCellEnable(2, COL_BUTTON, FALSE);
    PumpMessages();
    // Cases run in order on one list and share its state: the second case unchecks what the first
    // checked, and the last leaves the editor open.
    struct Case {
        const char* name;
        int row;
        int col;
        UINT message;  // 0: nothing is sent
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {"a text cell checks the row", 1, COL_STATUS, WM_LISTCTRL_ROWCHECK, 1, 1},
        {"a second click unchecks it", 1, COL_STATUS, WM_LISTCTRL_ROWCHECK, 1, 0},
        {"the size is a text cell too", 0, COL_SIZE, WM_LISTCTRL_ROWCHECK, 0, 1},
        {"link", 0, COL_LINK, WM_LISTCTRL_LINKCLICK, 0, COL_LINK},
        {"button", 3, COL_BUTTON, WM_LISTCTRL_BUTTONCLICK, 3, COL_BUTTON},
        {"check cell", 2, COL_NAME, WM_LISTCTRL_CHECKCLICK, 2, COL_NAME},
        {"disabled button", 2, COL_BUTTON, 0, 0, 0},
        {"combo with one item", 4, COL_VERSION, WM_LISTCTRL_ROWCHECK, 4, 1},
        {"combo opens the editor only", 0, COL_VERSION, 0, 0, 0},
    };
    // Every case, including those that send nothing, must bring exactly one more NM_CLICK.
    int clicks = 0;
    for (const Case& t : cases) {
        parent.got.clear();
        SimulateClick(list.m_hWnd, Centre(t.row, t.col));
        ++clicks;
        EXPECT_EQ(parent.clicks, clicks) << t.name << ": the page sees NM_CLICK too";
        if (t.message == 0) {
            EXPECT_TRUE(parent.got.empty()) << t.name;
            continue;
        }
        ASSERT_EQ(parent.got.size(), 1u) << t.name;
        EXPECT_EQ(parent.got[0].message, t.message) << t.name;
        EXPECT_EQ(parent.got[0].wParam, t.wParam) << t.name;
        EXPECT_EQ(parent.got[0].lParam, t.lParam) << t.name;
    }
    // The size click left row 0 checked, and the second click on row 1 unchecked it.
    EXPECT_TRUE(list.IsRowChecked(0));
    EXPECT_FALSE(list.IsRowChecked(1));
    ASSERT_NE(list.GetEditor(), nullptr);
    EXPECT_EQ(list.GetEditor()->nRow, 0);
    EXPECT_EQ(list.GetEditor()->nCol, COL_VERSION);
    EXPECT_TRUE(list.GetEditor()->combo.IsWindowVisible());
}

TEST_F(MyListCtrlTest, ClicksOutsideTheRowsSendNothing)
{
    MakeList(3);
    CRect row;
    list.GetItemRect(2, row, LVIR_BOUNDS);
    // One point is 10 pixels below the last row and the other is 5 pixels right of the rows' right
    // edge.
    const CPoint points[] = {CPoint(20, row.bottom + 10), CPoint(row.right + 5, row.top + 10)};
    for (const CPoint& pt : points) {
        SimulateClick(list.m_hWnd, pt);
        EXPECT_TRUE(parent.got.empty()) << pt.x << "," << pt.y;
    }
}

TEST_F(MyListCtrlTest, CheckCellTogglesBeforeTheNotice)
{
    MakeList(2);
    // Two clicks on row 1's check cell; the cell state recorded in the handler shows it already
    // toggled, TRUE after the first click and FALSE after the second.
    SimulateClick(list.m_hWnd, Centre(1, COL_NAME));
    SimulateClick(list.m_hWnd, Centre(1, COL_NAME));
    ASSERT_EQ(parent.got.size(), 2u);
    EXPECT_EQ(parent.got[0].cellCheck, TRUE);
    EXPECT_EQ(parent.got[1].cellCheck, FALSE);
    // The check click changes only the cell; the row's own check is left for the page to set.
    EXPECT_FALSE(list.IsRowChecked(1)) << "the page decides about the row";
}

TEST_F(MyListCtrlTest, ComboChoiceCarriesTheRow)
{
    MakeList(4);
    SimulateClick(list.m_hWnd, Centre(2, COL_VERSION));
    ASSERT_NE(list.GetEditor(), nullptr);
    CMyCombox& combo = list.GetEditor()->combo;
    ASSERT_TRUE(combo.IsWindowVisible());
    // The face covers the cell, 2 pixels in at the sides and 6 below its top.
    CRect face;
    combo.GetWindowRect(face);
    list.ScreenToClient(face);
    const CRect cell = Cell(2, COL_VERSION);
    EXPECT_EQ(face.left, cell.left + 2);
    EXPECT_EQ(face.top, cell.top + 6);
    EXPECT_EQ(face.right, cell.right - 2);
    EXPECT_EQ(combo.m_arrItems, (std::vector<CString>{u"V2.00", u"V1.00", u"V0.90"}));
    ChooseNext(list);
    ASSERT_EQ(parent.got.size(), 1u);
    EXPECT_EQ(parent.got[0].message, WM_LISTCTRL_COMBOSELCHANGE);
    // wParam is the edited row and lParam the index of the new choice, 1 for V1.00.
    EXPECT_EQ(parent.got[0].wParam, 2u);
    EXPECT_EQ(parent.got[0].lParam, 1);
    // A choice does not close the editor.
    EXPECT_TRUE(combo.IsWindowVisible());
    EXPECT_EQ(list.GetCellText(2, COL_VERSION), CString(u"V1.00"));
}

TEST_F(MyListCtrlTest, ALastPartlyShownRowScrollsIntoViewForTheEditor)
{
    MakeList(12);  // 264 pixels of rows: 7 whole rows and 12 pixels of row 7
    ASSERT_EQ(list.GetCountPerPage(), 7);
    CRect partial;
    list.GetItemRect(7, partial, LVIR_BOUNDS);
    // The click lands 8 pixels into row 7, of which only 12 pixels are showing; the list scrolls
    // by one row, so the top index becomes 1.
    SimulateClick(list.m_hWnd, CPoint(Centre(7, COL_VERSION).x, partial.top + 8));
    EXPECT_EQ(list.GetTopIndex(), 1);
    ASSERT_NE(list.GetEditor(), nullptr);
    EXPECT_EQ(list.GetEditor()->nRow, 7);
    CRect face;
    list.GetEditor()->combo.GetWindowRect(face);
    list.ScreenToClient(face);
    // The editor is placed from the row's position after the scroll.
    EXPECT_EQ(face.top, Cell(7, COL_VERSION).top + 6);
}

TEST_F(MyListCtrlTest, ScrollAndWheelCloseTheEditorAndPostTheViewChange)
{
    MakeList(12);
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        int top;
    } cases[] = {
        {"line down", WM_VSCROLL, SB_LINEDOWN, 1},
        {"wheel", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-120))), 4},
        {"line up", WM_VSCROLL, SB_LINEUP, 3},
    };
    int posted = 0;
    for (const Case& t : cases) {
        // The row just below the top one is always on screen whatever the case's starting
        // position.
        const int row = list.GetTopIndex() + 1;
        SimulateClick(list.m_hWnd, Centre(row, COL_VERSION));
        ChooseNext(list);
        ASSERT_EQ(list.GetEditor()->nRow, row) << t.name;
        PumpMessages();  // the clicked row's selection has been told
        // The baseline is taken after the pump, so only a post caused by the scroll below is
        // counted.
        posted = parent.viewChanged;
        // The lParam of (20,60) serves as the pointer position for the wheel case; the scroll
        // cases do not use it.
        list.SendMessage(t.message, t.wParam, MAKELPARAM(20, 60));
        EXPECT_EQ(list.GetEditor()->nRow, -1) << t.name;
        EXPECT_FALSE(list.GetEditor()->combo.IsWindowVisible()) << t.name;
        EXPECT_EQ(list.GetCellText(row, COL_VERSION), CString(u"V1.00")) << t.name << ": the choice stays";
        EXPECT_EQ(list.GetTopIndex(), t.top) << t.name;
        PumpMessages();
        // Exactly one view-change post follows each scroll.
        EXPECT_EQ(parent.viewChanged, ++posted) << t.name;
    }
}

TEST_F(MyListCtrlTest, EditorClosesWhenTheRowsMoveOtherwise)
{
    MakeList(20);  // 7 rows per page, top index 0 .. 13
    struct Case {
        const char* name;
        int startTop;
        void (*scroll)(CMyListCtrl2&);
    } cases[] = {
        {"made visible by the page", 0, [](CMyListCtrl2& l) { l.EnsureVisible(15, FALSE); }},
        {"scrolled by the page's paging", 0, [](CMyListCtrl2& l) { l.Scroll(CSize(0, 3 * 41)); }},
        {"keys", 0, [](CMyListCtrl2& l) { l.SendMessage(WM_KEYDOWN, VK_END, 0); }},
        {"rows taken away at the end", 10, [](CMyListCtrl2& l) { l.SetItemCountEx(14); }},
    };
    for (const Case& t : cases) {
        list.DeleteAllItems();
        for (int r = 0; r < 20; ++r)
            AddRow(r);
        // Rows are 36 pixels high, so scrolling startTop * 36 pixels puts row startTop at the top.
        list.Scroll(CSize(0, t.startTop * 36));
        ASSERT_EQ(list.GetTopIndex(), t.startTop) << t.name;
        const int row = t.startTop + 4;
        SimulateClick(list.m_hWnd, Centre(row, COL_VERSION));
        ASSERT_EQ(list.GetEditor()->nRow, row) << t.name;
        t.scroll(list);
        // Guards the case itself: if the rows did not move, the editor checks below would prove
        // nothing.
        ASSERT_NE(list.GetTopIndex(), t.startTop) << t.name << ": the rows moved";
        EXPECT_EQ(list.GetEditor()->nRow, -1) << t.name;
        EXPECT_FALSE(list.GetEditor()->combo.IsWindowVisible()) << t.name;
    }
}

TEST_F(MyListCtrlTest, DeletingARowClosesTheEditorAndKeepsTheChoiceWithItsCell)
{
    MakeList(4);
    SimulateClick(list.m_hWnd, Centre(2, COL_VERSION));
    ChooseNext(list);
    // Two choices from V2.00 leave V0.90 in row 2.
    ChooseNext(list);
    ASSERT_EQ(list.GetCellText(2, COL_VERSION), CString(u"V0.90"));
    // Deleting row 0 moves every row below it up by one.
    list.DeleteRow(0);
    EXPECT_EQ(list.GetEditor()->nRow, -1);
    EXPECT_FALSE(list.GetEditor()->combo.IsWindowVisible());
    // The edited cell moved up with its row and kept the choice; the row below took its place.
    EXPECT_EQ(list.GetCellText(1, COL_VERSION), CString(u"V0.90"));
    EXPECT_EQ(list.GetCellText(2, COL_VERSION), CString(u"V2.00"));
}

TEST_F(MyListCtrlTest, DeletingAColumnClosesTheEditorAndKeepsTheChoiceWithItsCell)
{
    MakeList(4);
    SimulateClick(list.m_hWnd, Centre(2, COL_VERSION));
    ChooseNext(list);
    ChooseNext(list);
    // Removing column 0 moves every later column one to the left.
    list.DeleteColumn(COL_NAME);
    EXPECT_EQ(list.GetEditor()->nRow, -1);
    EXPECT_FALSE(list.GetEditor()->combo.IsWindowVisible());
    // The version cell moved left; the status cell that took its place reads its own text.
    EXPECT_EQ(list.GetCellText(2, COL_NAME), CString(u"V0.90"));
    EXPECT_EQ(list.GetCellText(2, COL_VERSION), CString(u"Need To Update"));
}

TEST_F(MyListCtrlTest, ARebuiltCellIsNotReadThroughAnOldChoice)
{
    MakeList(4);
    SimulateClick(list.m_hWnd, Centre(2, COL_VERSION));
    ChooseNext(list);
    // The old editor's choice is index 2; the rebuilt row 2 has only one item, so its text must
    // come from the new cell and not from that index.
    ChooseNext(list);  // index 2 of three items
    list.DeleteAllItems();
    EXPECT_FALSE(list.GetEditor()->combo.IsWindowVisible());
    for (int r = 0; r < 3; ++r)
        list.InsertItem(r, u"initialize");
    list.SetItemText(2, COL_NAME, u"Rebuilt");
    list.SetItemText(2, COL_VERSION, u"V3.00");
    list.SetCellType(2, COL_VERSION, CELL_TYPE_COMBO);
    EXPECT_EQ(list.GetCellText(2, COL_VERSION), CString(u"V3.00"));
}

TEST_F(MyListCtrlTest, DisablingTheEditedCellClosesTheEditor)
{
    MakeList(3);
    SimulateClick(list.m_hWnd, Centre(1, COL_VERSION));
    ChooseNext(list);
    list.SetCellEnable(1, COL_VERSION, FALSE);
    EXPECT_EQ(list.GetEditor()->nRow, -1);
    EXPECT_EQ(list.GetCellText(1, COL_VERSION), CString(u"V1.00"));
    // The cell keeps both the choice made before it was disabled and its disabled state.
    EXPECT_EQ(list.GetCellEnable(1, COL_VERSION), FALSE);
}

TEST_F(MyListCtrlTest, HoverFollowsTheMouseOverEnabledCells)
{
    MakeList(3);
    list.SetCellEnable(1, COL_BUTTON, FALSE);
    // The cell records are read directly for their bHover marks after each mouse move.
    const CELL_STATUS* pButton = list.GetCells().GetCell(0, COL_BUTTON);
    const CELL_STATUS* pDisabled = list.GetCells().GetCell(1, COL_BUTTON);
    SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(0, COL_BUTTON));
    PumpMessages();
    EXPECT_TRUE(pButton->bHover);
    CRect face = Cell(0, COL_BUTTON);
    face.DeflateRect(7, 5, 7, 5);
    // The inner frame 1 pixel inside the button face is blue while hovered and white otherwise.
    EXPECT_EQ(At(face.left + 1, face.top + 3), RGB(114, 208, 254)) << "hovered inner frame";
    SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(1, COL_BUTTON));
    PumpMessages();
    EXPECT_FALSE(pButton->bHover);
    // Moving to the disabled button takes the hover off the first button and does not put it on
    // the disabled one.
    EXPECT_FALSE(pDisabled->bHover) << "disabled cells are never hovered";
    EXPECT_EQ(At(face.left + 1, face.top + 3), RGB(255, 255, 255)) << "normal inner frame";
    // Leaving the list keeps the mark.
    SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(0, COL_LINK));
    SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(0, COL_BUTTON));
    // The last move is sent to the parent at (690,330), a point outside the list.
    SimulateMouse(parent.m_hWnd, WM_MOUSEMOVE, CPoint(690, 330));
    PumpMessages();
    EXPECT_TRUE(pButton->bHover);
}

TEST_F(MyListCtrlTest, HoveredCellsShowTheirHoverLook)
{
    MakeList(1);
    CRect area = Cell(0, COL_NAME);
    area.DeflateRect(2, 5, 7, 5);
    const CPoint boxTopLeft(area.left + 3, area.top + area.Height() / 2 - 7);
    CRect face = Cell(0, COL_VERSION);
    // The extra line taken off the bottom makes this face the same as the picture test's
    // DeflateRect(2, 6, 2, 6).
    face.DeflateRect(2, 6, 2, 5);
    face.bottom -= 1;
    CRect arrowButton(face.left, face.top + 2, face.right - 2, face.bottom - 3);
    arrowButton.left = arrowButton.right - arrowButton.Height() * 3 / 4;
    struct Case {
        const char* name;
        int col;
        CPoint probe;
        COLORREF normal;
        COLORREF hovered;
    } cases[] = {
        {"check box gradient top", COL_NAME, boxTopLeft + CSize(1, 1), RGB(226, 226, 221), RGB(255, 240, 207)},
        {"combo arrow gradient top", COL_VERSION, arrowButton.TopLeft() + CSize(2, 1), RGB(225, 234, 254),
         RGB(253, 254, 255)},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(At(t.probe.x, t.probe.y), t.normal) << t.name;
        SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(0, t.col));
        PumpMessages();
        EXPECT_EQ(At(t.probe.x, t.probe.y), t.hovered) << t.name;
        // Moving to the link takes the hover off the cell under test, so its normal look must
        // return.
        SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(0, COL_LINK));
        PumpMessages();
        EXPECT_EQ(At(t.probe.x, t.probe.y), t.normal) << t.name << ": back to normal";
    }
}

TEST_F(MyListCtrlTest, DisabledLinkIsGreyHoveredOrNot)
{
    MakeList(1);
    const CRect link = Cell(0, COL_LINK);
    // The link is drawn in one colour normally and another while hovered; once disabled it is
    // drawn grey even though the hover mark stays.
    EXPECT_GT(Count(link, 0x00984E00), 0) << "the link colour";
    SimulateMouse(list.m_hWnd, WM_MOUSEMOVE, Centre(0, COL_LINK));
    PumpMessages();
    EXPECT_GT(Count(link, 0x00DA7003u), 0);
    list.SetCellEnable(0, COL_LINK, FALSE);  // still marked hovered
    PumpMessages();
    EXPECT_TRUE(list.GetCells().GetCell(0, COL_LINK)->bHover);
    EXPECT_EQ(Count(link, 0x00DA7003u), 0);
    EXPECT_GT(Count(link, 0x00BEBEBEu), 0);
}

TEST_F(MyListCtrlTest, SelectedRowsPostTheViewChangeOnce)
{
    MakeList(8);
    parent.viewChanged = 0;
    // Only a change of the selected row posts the view change; a repaint with the same row
    // selected posts nothing more.
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    PumpMessages();
    EXPECT_EQ(parent.viewChanged, 1);
    Repaint();
    EXPECT_EQ(parent.viewChanged, 1) << "the same row again";
    list.SetItemState(3, 0, LVIS_SELECTED);
    list.SetItemState(5, LVIS_SELECTED, LVIS_SELECTED);
    PumpMessages();
    EXPECT_EQ(parent.viewChanged, 2);
    // The counter ends at 5, the row selected last.
    EXPECT_EQ(CMyListCtrl2::s_nSelectionNotice, 5);
}

TEST_F(MyListCtrlTest, AFirstSelectionOfRowZeroPostsNothing)
{
    MakeList(3);
    parent.viewChanged = 0;
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // The repaint makes sure painting does not post it either.
    Repaint();
    EXPECT_EQ(parent.viewChanged, 0);
}

TEST_F(MyListCtrlTest, HeaderPressReachesTheParentUnchanged)
{
    MakeList(2);
    CHeaderCtrl* pHeader = list.GetHeaderCtrl();
    ASSERT_EQ(pHeader, &list.GetHeaderEx());
    CRect item;
    pHeader->GetItemRect(COL_STATUS, item);
    // Sends only the button press and release, with no move between them.
    SimulateMouse(pHeader->m_hWnd, WM_LBUTTONDOWN, item.CenterPoint());
    SimulateMouse(pHeader->m_hWnd, WM_LBUTTONUP, item.CenterPoint());
    ASSERT_EQ(parent.got.size(), 1u);
    EXPECT_EQ(parent.got[0].message, WM_HEADER_ITEMCLICK);
    EXPECT_EQ(parent.got[0].wParam, static_cast<WPARAM>(COL_STATUS));
    EXPECT_EQ(parent.got[0].lParam, 0);
    // wParam is the pressed column and lParam is 0.
    EXPECT_FALSE(parent.got[0].headerCapture) << "sent before the header's own button-down handling";
}

TEST_F(MyListCtrlTest, ColumnsCannotBeResizedWithTheMouse)
{
    MakeList(2);
    CHeaderCtrl* pHeader = list.GetHeaderCtrl();
    CRect item;
    pHeader->GetItemRect(COL_NAME, item);
    // Drags the divider at the right edge of column 0 by 60 pixels, then double-clicks it; the
    // width stays 150 both times.
    SimulateMouse(pHeader->m_hWnd, WM_LBUTTONDOWN, CPoint(item.right, 10));
    SimulateMouse(pHeader->m_hWnd, WM_MOUSEMOVE, CPoint(item.right + 60, 10), TRUE, MK_LBUTTON);
    SimulateMouse(pHeader->m_hWnd, WM_LBUTTONUP, CPoint(item.right + 60, 10));
    EXPECT_EQ(list.GetColumnWidth(COL_NAME), 150);
    SimulateMouse(pHeader->m_hWnd, WM_LBUTTONDBLCLK, CPoint(item.right, 10));
    EXPECT_EQ(list.GetColumnWidth(COL_NAME), 150);
}

TEST_F(MyListCtrlTest, HeaderHeightIsFixedWhateverTheFont)
{
    CHeaderCtrlEx loose;
    ASSERT_TRUE(loose.Create(WS_CHILD, CRect(0, 0, 100, 20), &parent, 5));
    RECT rc{0, 0, 100, 100};
    WINDOWPOS wp{};
    HDLAYOUT layout{&rc, &wp};
    // A header that was never initialised lays itself out 1 pixel high.
    loose.Layout(&layout);
    EXPECT_EQ(wp.cy, 1) << "before Init";
    MakeList(2);
    CFont big;
    big.CreateFont(40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    // The header stays 36 pixels high and the first row starts at y = 36 with both the 17-pixel
    // and the 40-pixel font.
    for (CFont* pFont : {&font, &big}) {
        list.SetFont(pFont);
        PumpMessages();
        CRect header;
        list.GetHeaderCtrl()->GetWindowRect(header);
        EXPECT_EQ(header.Height(), 36);
        CRect row;
        list.GetItemRect(0, row, LVIR_BOUNDS);
        EXPECT_EQ(row.top, 36);
    }
    // The pixel at (3,3) of the header is its background colour.
    EXPECT_EQ(GetWindowPixel(list.GetHeaderCtrl()->m_hWnd, 3, 3), 0x00E8E8E8u);
}

TEST_F(MyListCtrlTest, NewColumnsGrowTheHeaderTableLeftAligned)
{
    MakeList(1);
    CHeaderCtrlEx& header = list.GetHeaderEx();
    ASSERT_EQ(header.m_vecItems.size(), 6u);
    EXPECT_EQ(header.GetItemFormat(COL_SIZE), CELL_ALIGN_RIGHT);
    // The new column is inserted with LVCFMT_RIGHT, yet the header table records it as
    // left-aligned.
    list.InsertColumn(6, u"Extra", LVCFMT_RIGHT, 40);
    // The repaint comes before the table is checked; after it the table holds seven items.
    header.Invalidate();
    PumpMessages();
    ASSERT_EQ(header.m_vecItems.size(), 7u);
    EXPECT_EQ(header.GetItemFormat(6), CELL_ALIGN_LEFT);
}

TEST_F(MyListCtrlTest, PaintedRowsShowEachKindAndState)
{
    MakeList(0);
    // Existing comment explains the colour; it tells painted rows apart from the list's own white.
    list.m_clrBk = RGB(250, 250, 220);  // tells painted rows from the list's own white
    for (int r = 0; r < 4; ++r)
        AddRow(r, r != 3);
    list.SetCellCheck(1, COL_NAME, TRUE);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    for (int c = 0; c < COL_COUNT; ++c)
        list.SetCellEnable(2, c, FALSE);
    list.SetCellCheck(2, COL_NAME, TRUE);
    Repaint();

    // The check box is a 14 by 14 square, 3 pixels in from the area's left and centred vertically,
    // as in the picture test.
    auto box = [&](int r) {
        CRect area = Cell(r, COL_NAME);
        area.DeflateRect(2, 5, 7, 5);
        const int top = area.top + area.Height() / 2 - 7;
        return CRect(area.left + 3, top, area.left + 17, top + 14);
    };
    auto buttonFace = [&](int r) {
        CRect face = Cell(r, COL_BUTTON);
        face.DeflateRect(7, 5, 7, 5);
        return face;
    };
    auto comboFace = [&](int r) {
        CRect face = Cell(r, COL_VERSION);
        // The bottom is deflated by 5 here and not 6, so the probe at bottom - 1 falls on the
        // frame's bottom line.
        face.DeflateRect(2, 6, 2, 5);
        return face;
    };
    CRect row0, row3;
    list.GetItemRect(0, row0, LVIR_BOUNDS);
    list.GetItemRect(3, row3, LVIR_BOUNDS);
    const CRect size0 = Cell(0, COL_SIZE);
    const CRect size1 = Cell(1, COL_SIZE);
    // Each probe is one pixel that must match its colour exactly; the counts after the loop only
    // require at least one pixel of a colour.
    struct Probe {
        const char* name;
        CPoint pt;
        COLORREF clr;
    } probes[] = {
        {"row background", CPoint(size0.left + 3, size0.top + 3), RGB(250, 250, 220)},
        {"selected row background", CPoint(size1.left + 3, size1.top + 3), 0x00F0F0F0u},
        {"grid line between rows", CPoint(size0.left + 3, row0.bottom - 1), 0x00E0E0E0u},
        {"grid line at the row's left", CPoint(0, row0.top + 10), 0x00E0E0E0u},
        {"row without a name cell is not painted", CPoint(size0.left + 3, row3.top + 10), kWhite},
        {"nor its grid line", CPoint(size0.left + 3, row3.bottom - 1), kWhite},
        {"check box frame", box(0).TopLeft(), RGB(28, 81, 128)},
        {"gradient, no tick, unchecked", CPoint(box(0).left + 4, box(0).top + 6), RGB(239, 239, 236)},
        {"tick checked", CPoint(box(1).left + 4, box(1).top + 6), RGB(33, 161, 33)},
        {"tick's last step", CPoint(box(1).left + 10, box(1).top + 6 - 2), RGB(33, 161, 33)},
        {"disabled box frame", CPoint(box(2).left, box(2).top + 5), RGB(202, 200, 187)},
        {"disabled box inside", CPoint(box(2).left + 2, box(2).top + 2), kWhite},
        {"disabled tick", CPoint(box(2).left + 4, box(2).top + 6), RGB(202, 200, 187)},
        {"button outer frame", CPoint(buttonFace(0).left, buttonFace(0).top + 3), RGB(137, 170, 203)},
        {"button outer corner", buttonFace(0).TopLeft(), RGB(233, 239, 245)},
        {"button inner frame", CPoint(buttonFace(0).left + 1, buttonFace(0).top + 3), kWhite},
        {"button gradient top", CPoint(buttonFace(0).left + 2, buttonFace(0).top + 2), RGB(251, 252, 253)},
        {"disabled button frame", CPoint(buttonFace(2).left, buttonFace(2).top + 3), RGB(190, 190, 190)},
        {"combo frame", CPoint(comboFace(0).left, comboFace(0).top + 3), RGB(127, 157, 185)},
        {"combo field", CPoint(comboFace(0).left + 1, comboFace(0).top + 3), kWhite},
        {"disabled combo field", CPoint(comboFace(2).left + 1, comboFace(2).top + 3), RGB(236, 233, 216)},
        {"disabled combo second frame", CPoint(comboFace(2).left, comboFace(2).top + 3), RGB(127, 157, 185)},
        {"disabled combo first frame's bottom", CPoint(comboFace(2).left + 5, comboFace(2).bottom - 1),
         RGB(201, 199, 186)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.pt.x, p.pt.y), p.clr) << p.name;
    EXPECT_GT(Count(Cell(0, COL_STATUS), kStatusGrey), 0) << "status text colour";
    EXPECT_GT(Count(Cell(2, COL_STATUS), 0x00BEBEBEu), 0) << "disabled text";
    // Disabled status text is drawn grey and none of it in the status grey.
    EXPECT_EQ(Count(Cell(2, COL_STATUS), kStatusGrey), 0);
    EXPECT_GT(Count(Cell(0, COL_LINK), 0x00984E00), 0) << "link colour";
    // At least one pure black pixel in the button cell comes from its text.
    EXPECT_GT(Count(Cell(0, COL_BUTTON), 0), 0) << "black button text";
}

}  // namespace

// --- CMyDC: the list's double buffer ------------------------------------------------------------
namespace {

// An 80 by 60 memory bitmap filled blue for CMyDC to draw over, so white or red pixels can only
// come from the buffer.
class MyDcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dc.CreateCompatibleDC(nullptr);
        m_bmp.CreateCompatibleBitmap(&m_dc, 80, 60);
        m_pOld = m_dc.SelectObject(&m_bmp);
        m_dc.FillSolidRect(0, 0, 80, 60, RGB(0, 0, 255));
    }
    // Putting the old bitmap back first means m_bmp is no longer selected into m_dc when it is
    // destroyed, which happens before m_dc because members are destroyed in reverse order.
    void TearDown() override { m_dc.SelectObject(m_pOld); }
    CDC m_dc;
    CBitmap m_bmp;
    CBitmap* m_pOld = nullptr;
};

TEST_F(MyDcTest, TheRectangleIsCopiedToTheSamePlaceOnAWhiteGround)
{
    {
        // The buffer is drawn in the target's coordinates: (12,22) in the buffer is (12,22) in
        // m_dc.
        CMyDC buffer(&m_dc, CRect(10, 20, 50, 40));
        EXPECT_EQ(buffer.GetPixel(0, 0), RGB(255, 255, 255));  // white from the origin
        buffer.FillSolidRect(12, 22, 3, 3, RGB(255, 0, 0));
        buffer.FillSolidRect(2, 2, 3, 3, RGB(0, 255, 0));  // outside the rectangle: never copied
        // Until the buffer goes out of scope, the target still shows its blue.
        EXPECT_EQ(m_dc.GetPixel(12, 22), RGB(0, 0, 255));
    }
    // The copy happens when the buffer is destroyed, at the end of the block.
    EXPECT_EQ(m_dc.GetPixel(12, 22), RGB(255, 0, 0));
    EXPECT_EQ(m_dc.GetPixel(10, 20), RGB(255, 255, 255));
    EXPECT_EQ(m_dc.GetPixel(49, 39), RGB(255, 255, 255));
    // x = 50 is the rectangle's right edge, which is excluded, so that pixel stays blue.
    EXPECT_EQ(m_dc.GetPixel(50, 39), RGB(0, 0, 255));
    // The green fill at (2,2) to (4,4) was outside the rectangle and was never copied.
    EXPECT_EQ(m_dc.GetPixel(3, 3), RGB(0, 0, 255));
}

TEST_F(MyDcTest, WithoutATargetNothingIsMade)
{
    // With a null target no device context and no bitmap are made.
    CMyDC buffer(nullptr, CRect(0, 0, 10, 10));
    EXPECT_EQ(buffer.m_hDC, nullptr);
    EXPECT_EQ(buffer.m_bitmap.GetSafeHandle(), nullptr);
}

}  // namespace
