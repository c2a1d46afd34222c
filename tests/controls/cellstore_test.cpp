// The grid list's cells without a window: creation, kinds, setters, combo items, row checks and
// row and column deletion.
#include "controls/cellstore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Distinct routines per look, so a test can tell which look a cell has.
void DrawText(CDC*, int, int, CELL_STATUS*, CMyListCtrl2*) {}
void ClickText(int, int, CMyListCtrl2*) {}
void DrawLink(CDC*, int, int, CELL_STATUS*, CMyListCtrl2*) {}
void ClickLink(int, int, CMyListCtrl2*) {}
void DrawCombo(CDC*, int, int, CELL_STATUS*, CMyListCtrl2*) {}
void ClickCombo(int, int, CMyListCtrl2*) {}
void DrawButton(CDC*, int, int, CELL_STATUS*, CMyListCtrl2*) {}
void ClickButton(int, int, CMyListCtrl2*) {}
void DrawCheck(CDC*, int, int, CELL_STATUS*, CMyListCtrl2*) {}
void ClickCheck(int, int, CMyListCtrl2*) {}

// One draw and one click routine per look, in the order text, link, combo, button, check. The
// tests compare a cell's pfnDraw and pfnClick against these addresses to tell its look.
const CELL_ROUTINES kRoutines = {DrawText,   ClickText,  DrawLink,    ClickLink, DrawCombo,
                                 ClickCombo, DrawButton, ClickButton, DrawCheck, ClickCheck};

using Change = CCellStore::Change;

// Each test gets a new store built on kRoutines, so cell counts and checked sets start empty.
class CellStoreTest : public ::testing::Test {
protected:
    CCellStore store{kRoutines};

    // A grid of rows x cols text cells named "r<row>c<col>".
    void Fill(int nRows, int nCols)
    {
        // Cells are created row by row. Each cell's text names its starting position, so the
        // delete tests can see where a cell moved.
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < nCols; ++c) {
                CString s;
                s.Format(u"r%dc%d", r, c);
                store.SetCellText(r, c, s);
            }
    }
    // Copies the checked rows in the store's own iteration order. RowChecks expects {1, 0} after
    // checking 1 and then 0, so this order is part of what is tested.
    std::vector<int> Checked() const
    {
        return std::vector<int>(store.GetCheckedRows().begin(), store.GetCheckedRows().end());
    }
};

TEST_F(CellStoreTest, KeysPackRowAndColumn)
{
    // The key is the row shifted left 8 bits, OR the column. (1, 2) gives 0x100 | 2 = 0x102, and
    // (0x123, 0xFF) gives 0x12300 | 0xFF = 0x123FF. SplitCellKey reverses this.
    EXPECT_EQ(CCellStore::MakeCellKey(0, 0), 0);
    EXPECT_EQ(CCellStore::MakeCellKey(1, 2), 0x102);
    EXPECT_EQ(CCellStore::MakeCellKey(0x123, 0xFF), 0x123FF);
    int r = -1, c = -1;
    CCellStore::SplitCellKey(0x123FF, r, c);
    EXPECT_EQ(r, 0x123);
    EXPECT_EQ(c, 0xFF);
}

// The cases probe the packing limits: the column must be 0 to 255 and the row must fit in 24 bits,
// so 0x1000000 is one past the largest row.
TEST_F(CellStoreTest, CreationRules)
{
    struct Case {
        const char* name;
        int row;
        int col;
        bool created;
    } cases[] = {
        {"first cell", 0, 0, true},
        {"last column", 3, 255, true},
        {"negative row", -1, 0, false},
        {"column past 255", 0, 256, false},
        {"negative column", 0, -1, false},  // would collide with the key of another cell
        {"negative column far", 5, -200, false},
        {"row past 24 bits", 0x1000000, 0, false},
    };
    for (const Case& t : cases) {
        CCellStore s(kRoutines);
        // A fresh store per case means the count can only be 0 or 1. Any refusal must report
        // something other than Changed and create nothing.
        const Change result = s.SetCellText(t.row, t.col, u"x");
        EXPECT_EQ(result == Change::Changed, t.created) << t.name;
        EXPECT_EQ(s.GetCellCount(), t.created ? 1 : 0) << t.name;
        EXPECT_EQ(s.IsCellValid(t.row, t.col, 1), t.created ? TRUE : FALSE) << t.name;
    }
}

TEST_F(CellStoreTest, NegativeColumnLeavesOtherCellsAlone)
{
    store.SetCellText(0, 0, u"keep");
    // ((0 & 0xFFFFFF) << 8) | -1 is -1: the key would alias no valid cell but creates one.
    EXPECT_EQ(store.SetCellText(0, -1, u"bad"), Change::Missing);
    // The refused call neither adds a cell nor touches the text of (0, 0).
    EXPECT_EQ(store.GetCellCount(), 1);
    EXPECT_EQ(store.GetCellText(0, 0), CString(u"keep"));
}

TEST_F(CellStoreTest, NewCellDefaults)
{
    // Per ColumnFormatsMapToAlignments, format 2 gives centre and format 1 gives right, so column
    // 1 is centred and column 2 is right-aligned.
    store.InsertColumnAlign(0, CCellStore::AlignFromColumnFormat(0));
    store.InsertColumnAlign(1, CCellStore::AlignFromColumnFormat(2));
    store.InsertColumnAlign(2, CCellStore::AlignFromColumnFormat(1));
    store.SetCellText(4, 1, u"text");
    const CELL_STATUS* p = store.GetCell(4, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nKey, CCellStore::MakeCellKey(4, 1));
    EXPECT_EQ(p->nType, CELL_TYPE_TEXT);
    EXPECT_EQ(p->nAlign, CELL_ALIGN_CENTER);  // the column's alignment
    EXPECT_EQ(p->bBold, FALSE);
    // A new cell has black text (0) on a white background (0x00FFFFFF).
    EXPECT_EQ(p->clrText, 0u);
    EXPECT_EQ(p->clrBk, 0x00FFFFFFu);
    EXPECT_EQ(p->nCurItem, 0);
    EXPECT_EQ(p->bEnable, TRUE);
    EXPECT_EQ(p->bHover, FALSE);
    EXPECT_EQ(p->bCheck, FALSE);
    // The text is stored as the cell's only item, and GetCellText reads the item at nCurItem,
    // which starts at 0.
    EXPECT_EQ(p->arrItems, std::vector<CString>{CString(u"text")});
    EXPECT_EQ(p->pfnDraw, &DrawText);
    EXPECT_EQ(p->pfnClick, &ClickText);
    store.SetCellText(4, 2, u"r");
    EXPECT_EQ(store.GetCellAlign(4, 2), CELL_ALIGN_RIGHT);
    store.SetCellText(4, 7, u"beyond");
    // Column 7 has no stored alignment, so the new cell falls back to left.
    EXPECT_EQ(store.GetCellAlign(4, 7), CELL_ALIGN_LEFT);
}

TEST_F(CellStoreTest, ColumnFormatsMapToAlignments)
{
    struct Case {
        int format;
        int align;
    } cases[] = {{0, CELL_ALIGN_LEFT}, {1, CELL_ALIGN_RIGHT}, {2, CELL_ALIGN_CENTER}, {7, 7}};
    for (const Case& t : cases)
        EXPECT_EQ(CCellStore::AlignFromColumnFormat(t.format), t.align) << t.format;
}

TEST_F(CellStoreTest, ColumnAlignInsertPastTheEndAppends)
{
    store.InsertColumnAlign(0, 1);
    // Index 5 is past the single entry, so it appends. The steps give {1}, then {1, 2}, then {0,
    // 1, 2} after the insert at 0.
    store.InsertColumnAlign(5, 2);
    store.InsertColumnAlign(0, 0);
    EXPECT_EQ(std::vector<int>(store.GetColumnAligns().begin(), store.GetColumnAligns().end()),
              (std::vector<int>{0, 1, 2}));
}

TEST_F(CellStoreTest, SetCellTextReplacesOnlyWhenDifferent)
{
    EXPECT_EQ(store.SetCellText(0, 0, u"a"), Change::Changed);
    EXPECT_EQ(store.SetCellText(0, 0, u"a"), Change::Unchanged);
    // "a" and "A" compare as different, so the second call replaces the text. Because the same
    // cell is reused, the count stays 1.
    EXPECT_EQ(store.SetCellText(0, 0, u"A"), Change::Changed);  // case-sensitive
    EXPECT_EQ(store.GetCellText(0, 0), CString(u"A"));
    EXPECT_EQ(store.GetCellCount(), 1);
}

TEST_F(CellStoreTest, SettersOnMissingCellsCreateNothing)
{
    store.SetCellText(1, 1, u"only");
    // The cases array calls every setter on (0, 0), which has no cell. Only (1, 1) exists.
    struct Case {
        const char* name;
        Change result;
    } cases[] = {
        {"type", store.SetCellType(0, 0, CELL_TYPE_LINK)},
        {"bold", store.SetCellBold(0, 0, TRUE)},
        {"colour", store.SetCellTextColor(0, 0, 5)},
        {"background", store.SetCellBkColor(0, 0, 5)},
        {"enable", store.SetCellEnable(0, 0, FALSE)},
        {"check", store.SetCellCheck(0, 0, TRUE)},
        {"align", store.SetCellAlign(0, 0, 2)},
        {"item", store.SetCellCurItem(0, 0, 1)},
    };
    for (const Case& t : cases)
        EXPECT_EQ(t.result, Change::Missing) << t.name;
    // SetRowCheck returns the row's previous check state, so FALSE alone proves nothing.
    // IsNoRowChecked at the end shows row 0 was not added.
    EXPECT_EQ(store.SetRowCheck(0, TRUE), FALSE);
    EXPECT_EQ(store.AddCellComboItem(0, 0, u"x"), FALSE);
    EXPECT_EQ(store.GetCellText(0, 0), CString());
    // Getters on a missing cell return empty or FALSE. Enable reads FALSE here even though a
    // created cell starts enabled.
    EXPECT_EQ(store.GetCellEnable(0, 0), FALSE);
    EXPECT_EQ(store.GetCellCheck(0, 0), FALSE);
    EXPECT_EQ(store.GetCellCount(), 1);
    EXPECT_TRUE(store.IsNoRowChecked());
}

TEST_F(CellStoreTest, SettersCompareBeforeStoring)
{
    store.SetCellText(0, 0, u"a");
    EXPECT_EQ(store.SetCellBold(0, 0, TRUE), Change::Changed);
    EXPECT_EQ(store.SetCellBold(0, 0, TRUE), Change::Unchanged);
    EXPECT_EQ(store.SetCellTextColor(0, 0, 0x676767), Change::Changed);
    EXPECT_EQ(store.SetCellTextColor(0, 0, 0x676767), Change::Unchanged);
    // A new cell starts enabled and unchecked, so the first enable TRUE and check FALSE report
    // Unchanged.
    EXPECT_EQ(store.SetCellEnable(0, 0, TRUE), Change::Unchanged);
    EXPECT_EQ(store.SetCellEnable(0, 0, FALSE), Change::Changed);
    EXPECT_EQ(store.SetCellCheck(0, 0, FALSE), Change::Unchanged);
    EXPECT_EQ(store.SetCellCheck(0, 0, TRUE), Change::Changed);
    EXPECT_EQ(store.GetCellBold(0, 0), TRUE);
    EXPECT_EQ(store.GetCellTextColor(0, 0), 0x676767u);
    EXPECT_EQ(store.GetCellEnable(0, 0), FALSE);
    EXPECT_EQ(store.GetCellCheck(0, 0), TRUE);
}

// Every case starts from a right-aligned text cell with colour 0x123456, then sets the kind. The
// align, colour and routine columns show what each kind overrides and what it keeps.
TEST_F(CellStoreTest, KindsSetLookAlignmentAndColour)
{
    struct Case {
        const char* name;
        int type;
        int align;
        DWORD colour;
        CELL_DRAW_ROUTINE draw;
        CELL_CLICK_ROUTINE click;
    } cases[] = {
        {"text keeps everything", CELL_TYPE_TEXT, CELL_ALIGN_RIGHT, 0x123456, DrawText, ClickText},
        {"link", CELL_TYPE_LINK, CELL_ALIGN_RIGHT, 0x00984E00, DrawLink, ClickLink},
        {"combo with one item looks like text", CELL_TYPE_COMBO, CELL_ALIGN_LEFT, 0x123456, DrawText, ClickText},
        {"button", CELL_TYPE_BUTTON, CELL_ALIGN_CENTER, 0x123456, DrawButton, ClickButton},
        {"check", CELL_TYPE_CHECK, CELL_ALIGN_LEFT, 0x123456, DrawCheck, ClickCheck},
        {"unknown kind is only stored", 9, CELL_ALIGN_RIGHT, 0x123456, DrawText, ClickText},
    };
    for (const Case& t : cases) {
        CCellStore s(kRoutines);
        s.SetCellText(0, 1, u"v");
        s.SetCellAlign(0, 1, CELL_ALIGN_RIGHT);
        s.SetCellTextColor(0, 1, 0x123456);
        // The cell was created as text, so asking for text again compares equal and reports
        // Unchanged.
        const Change expected = t.type == CELL_TYPE_TEXT ? Change::Unchanged : Change::Changed;
        EXPECT_EQ(s.SetCellType(0, 1, t.type), expected) << t.name;
        const CELL_STATUS* p = s.GetCell(0, 1);
        EXPECT_EQ(p->nType, t.type) << t.name;
        EXPECT_EQ(p->nAlign, t.align) << t.name;
        EXPECT_EQ(p->clrText, t.colour) << t.name;
        EXPECT_EQ(p->pfnDraw, t.draw) << t.name;
        EXPECT_EQ(p->pfnClick, t.click) << t.name;
    }
}

TEST_F(CellStoreTest, TextKindAfterLinkKeepsTheLinkLook)
{
    store.SetCellText(0, 0, u"v");
    store.SetCellType(0, 0, CELL_TYPE_LINK);
    // The type changes, so the call reports Changed, but the draw routine set for the link stays.
    // A second text call then compares equal.
    EXPECT_EQ(store.SetCellType(0, 0, CELL_TYPE_TEXT), Change::Changed);
    EXPECT_EQ(store.GetCell(0, 0)->pfnDraw, &DrawLink);
    EXPECT_EQ(store.SetCellType(0, 0, CELL_TYPE_TEXT), Change::Unchanged);
}

TEST_F(CellStoreTest, ComboItems)
{
    store.SetCellText(0, 1, u"V2.00");
    // Items can only be added to a combo cell, so this call fails while the cell is still text.
    EXPECT_EQ(store.AddCellComboItem(0, 1, u"V1.00"), FALSE) << "not a combo cell yet";
    store.SetCellType(0, 1, CELL_TYPE_COMBO);
    EXPECT_EQ(store.GetCell(0, 1)->pfnDraw, &DrawText);
    // Duplicates are compared without case, so "v2.00" matches the existing "V2.00" and is
    // refused.
    EXPECT_EQ(store.AddCellComboItem(0, 1, u"v2.00"), FALSE) << "differs only in case";
    EXPECT_EQ(store.GetCell(0, 1)->pfnDraw, &DrawText);
    EXPECT_EQ(store.AddCellComboItem(0, 1, u"V1.00"), TRUE);
    // The combo look appears only once the cell has a second item. With one item it draws and
    // clicks as text.
    EXPECT_EQ(store.GetCell(0, 1)->pfnDraw, &DrawCombo);
    EXPECT_EQ(store.GetCell(0, 1)->pfnClick, &ClickCombo);
    EXPECT_EQ(store.AddCellComboItem(0, 1, u"v1.00"), FALSE);
    EXPECT_EQ(store.GetCell(0, 1)->arrItems, (std::vector<CString>{u"V2.00", u"V1.00"}));
    // The items of a combo cell are its choices: a new text leaves them alone.
    EXPECT_EQ(store.SetCellText(0, 1, u"V3.00"), Change::Unchanged);
    EXPECT_EQ(store.GetCellText(0, 1), CString(u"V2.00"));
    // Item 1 of {"V2.00", "V1.00"} is "V1.00", which GetCellText now returns.
    store.SetCellCurItem(0, 1, 1);
    EXPECT_EQ(store.GetCellText(0, 1), CString(u"V1.00"));
}

TEST_F(CellStoreTest, CurrentItemOutsideItemsReadsEmpty)
{
    store.SetCellText(0, 0, u"only");
    // The only valid index is 0. -1, 1 and 100 all fall outside the items and read as an empty
    // string.
    for (int nItem : {-1, 1, 100}) {
        store.SetCellCurItem(0, 0, nItem);
        EXPECT_EQ(store.GetCellText(0, 0), CString()) << nItem;
    }
}

TEST_F(CellStoreTest, RowChecks)
{
    Fill(3, 1);
    EXPECT_EQ(store.SetRowCheck(1, TRUE), FALSE);
    // Returns TRUE here because row 1 was already checked by the previous call.
    EXPECT_EQ(store.SetRowCheck(1, TRUE), TRUE);
    EXPECT_EQ(Checked(), std::vector<int>{1});
    EXPECT_EQ(store.SetRowCheck(0, 5), FALSE);  // any non-zero value checks
    EXPECT_EQ(Checked(), (std::vector<int>{1, 0}));
    // Row 7 has no cell in column 0, so it is refused and the set keeps {1, 0}.
    EXPECT_EQ(store.SetRowCheck(7, TRUE), FALSE) << "no cell in column 0";
    EXPECT_EQ(Checked(), (std::vector<int>{1, 0}));
    EXPECT_EQ(store.SetRowCheck(1, FALSE), TRUE);
    EXPECT_EQ(Checked(), std::vector<int>{0});
    EXPECT_TRUE(store.IsRowChecked(0));
    EXPECT_FALSE(store.IsRowChecked(1));
    EXPECT_FALSE(store.IsNoRowChecked());
}

TEST_F(CellStoreTest, AllRowsChecked)
{
    // The check compares against the item count passed in. An empty set with 0 rows still reads
    // FALSE, and 2 checked rows against 3 items is not all.
    EXPECT_FALSE(store.IsAllRowsChecked(0)) << "empty set with no rows";
    Fill(2, 1);
    store.SetRowCheck(0, TRUE);
    EXPECT_FALSE(store.IsAllRowsChecked(2));
    store.SetRowCheck(1, TRUE);
    EXPECT_TRUE(store.IsAllRowsChecked(2));
    EXPECT_FALSE(store.IsAllRowsChecked(3));
}

TEST_F(CellStoreTest, DeleteRowMovesCellsAndRenumbersChecks)
{
    Fill(3, 2);
    store.SetCellBold(1, 1, TRUE);
    store.SetRowCheck(1, TRUE);
    store.SetRowCheck(2, TRUE);
    // Deleting row 1 of 3 items with 2 columns moves row 2 up to row 1. The check on row 1 is
    // dropped, and the check on row 2 is renumbered to row 1.
    EXPECT_TRUE(store.DeleteRow(1, 3, 2));
    EXPECT_EQ(Checked(), std::vector<int>{1});
    // Asked, checked and unchecked by the new numbers.
    EXPECT_TRUE(store.IsRowChecked(1));
    EXPECT_FALSE(store.IsRowChecked(2));
    // Row 0 was unchecked, so FALSE is returned and the set becomes {1, 0}. Unchecking 1 then
    // leaves {0}.
    EXPECT_EQ(store.SetRowCheck(0, TRUE), FALSE);
    EXPECT_EQ(store.SetRowCheck(1, FALSE), TRUE);
    EXPECT_EQ(Checked(), std::vector<int>{0});
    // After clearing, checking row 0 again reports it was unchecked.
    store.ClearCheckedRows();
    EXPECT_FALSE(store.IsRowChecked(0));
    EXPECT_EQ(store.SetRowCheck(0, TRUE), FALSE);
    EXPECT_EQ(Checked(), std::vector<int>{0});
    for (int c = 0; c < 2; ++c) {
        const CELL_STATUS* p = store.GetCell(1, c);
        ASSERT_NE(p, nullptr);
        CString expected;
        expected.Format(u"r2c%d", c);
        EXPECT_EQ(p->arrItems[0], expected);
        EXPECT_EQ(p->nKey, CCellStore::MakeCellKey(1, c));
    }
    // The deleted row's cells are reset and parked at the old last row; their texts stay.
    const CELL_STATUS* pParked = store.GetCell(2, 1);
    ASSERT_NE(pParked, nullptr);
    EXPECT_EQ(pParked->arrItems[0], CString(u"r1c1"));
    EXPECT_EQ(pParked->bBold, FALSE);
    EXPECT_EQ(pParked->nKey, CCellStore::MakeCellKey(2, 1));
    EXPECT_EQ(store.GetCellText(0, 0), CString(u"r0c0"));
    // The count stays 6: a deleted row's cells are kept and reused, not freed.
    EXPECT_EQ(store.GetCellCount(), 6);
}

TEST_F(CellStoreTest, ParkedCellIsResetToTheTextLook)
{
    Fill(2, 1);
    store.SetCellType(0, 0, CELL_TYPE_BUTTON);
    store.SetCellEnable(0, 0, FALSE);
    store.SetCellTextColor(0, 0, 0x1234);
    // The button cell in row 0 is parked at row 1, the old last row, and reset there.
    store.DeleteRow(0, 2, 1);
    const CELL_STATUS* p = store.GetCell(1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nType, CELL_TYPE_TEXT);
    EXPECT_EQ(p->nAlign, CELL_ALIGN_LEFT);
    EXPECT_EQ(p->bEnable, TRUE);
    EXPECT_EQ(p->clrText, 0u);
    EXPECT_EQ(p->pfnDraw, &DrawText);
    // A later text on that position reuses the parked cell.
    EXPECT_EQ(store.SetCellText(1, 0, u"new"), Change::Changed);
    EXPECT_EQ(store.GetCellCount(), 2);
}

TEST_F(CellStoreTest, DeleteRowRefusals)
{
    struct Case {
        const char* name;
        int row;
        int count;
    } cases[] = {
        {"no cell in column 0", 1, 3},
        {"negative row", -1, 3},
        // A parked cell past the last row would otherwise overwrite the last row's cells.
        {"row past the item count", 3, 3},
    };
    for (const Case& t : cases) {
        CCellStore s(kRoutines);
        // Rows 0, 2 and 3 get a cell in column 0, while row 1 has only a column-1 cell. Row 2 is
        // checked. A refused DeleteRow must leave all four cells and that check in place.
        for (int r = 0; r < 4; ++r) {
            if (r == 1)
                continue;
            CString v;
            v.Format(u"row%d", r);
            s.SetCellText(r, 0, v);
        }
        s.SetCellText(1, 1, u"second column");
        s.SetRowCheck(2, TRUE);
        // The third argument is the column count. Every case must fail and change nothing.
        EXPECT_EQ(s.DeleteRow(t.row, t.count, 2), FALSE) << t.name;
        EXPECT_EQ(s.GetCellText(2, 0), CString(u"row2")) << t.name;
        EXPECT_EQ(s.GetCellText(3, 0), CString(u"row3")) << t.name;
        EXPECT_EQ(s.GetCellText(1, 1), CString(u"second column")) << t.name;
        EXPECT_TRUE(s.IsRowChecked(2)) << t.name;
        EXPECT_EQ(s.GetCellCount(), 4) << t.name;
    }
}

TEST_F(CellStoreTest, DeleteLastRow)
{
    Fill(2, 1);
    store.SetRowCheck(1, TRUE);
    // Deleting the last row moves nothing. The row's cells are reset where they stand, and its
    // check is dropped.
    EXPECT_TRUE(store.DeleteRow(1, 2, 1));
    EXPECT_TRUE(store.IsNoRowChecked());
    EXPECT_EQ(store.GetCellText(1, 0), CString(u"r1c0"));  // parked in place
    EXPECT_EQ(store.GetCellText(0, 0), CString(u"r0c0"));
}

TEST_F(CellStoreTest, DeleteColumnMovesCellsAndAlignments)
{
    // Stores the raw value c as column c's alignment, giving {0, 1, 2}, so the list shows which
    // entry was removed.
    for (int c = 0; c < 3; ++c)
        store.InsertColumnAlign(c, c);
    Fill(2, 3);
    store.SetCellType(1, 1, CELL_TYPE_LINK);
    // Deleting column 1 of 3 in 2 rows moves column 2 to column 1. Column 1's cells are parked at
    // column 2, and the middle alignment entry is removed.
    EXPECT_TRUE(store.DeleteColumn(1, 3, 2));
    EXPECT_EQ(std::vector<int>(store.GetColumnAligns().begin(), store.GetColumnAligns().end()),
              (std::vector<int>{0, 2}));
    for (int r = 0; r < 2; ++r) {
        CString expected;
        expected.Format(u"r%dc2", r);
        EXPECT_EQ(store.GetCellText(r, 1), expected);
        EXPECT_EQ(store.GetCell(r, 1)->nKey, CCellStore::MakeCellKey(r, 1));
        CString parked;
        parked.Format(u"r%dc1", r);
        EXPECT_EQ(store.GetCellText(r, 2), parked);
        EXPECT_EQ(store.GetCell(r, 2)->nKey, CCellStore::MakeCellKey(r, 2));
    }
    // The link set on (1, 1) is reset to text when that cell is parked at column 2.
    EXPECT_EQ(store.GetCellType(1, 2), CELL_TYPE_TEXT);
}

TEST_F(CellStoreTest, DeleteColumnRefusals)
{
    Fill(2, 2);
    store.InsertColumnAlign(0, 0);
    store.InsertColumnAlign(1, 1);
    // Column 2 is not below the count of 2, and -1 is negative. Both calls are refused, so cells
    // and alignments stay.
    EXPECT_FALSE(store.DeleteColumn(2, 2, 2));
    EXPECT_FALSE(store.DeleteColumn(-1, 2, 2));
    EXPECT_EQ(store.GetCellText(0, 1), CString(u"r0c1"));
    EXPECT_EQ(store.GetColumnCount(), 2);
}

TEST_F(CellStoreTest, RebuildColumnsFromLastToFirst)
{
    for (int c = 0; c < 3; ++c)
        store.InsertColumnAlign(c, 0);
    Fill(2, 3);
    store.SetRowCheck(0, TRUE);
    store.DeleteAllCells();
    for (int c = 2; c >= 0; --c)
        EXPECT_TRUE(store.DeleteColumn(c, c + 1, 0));
    EXPECT_EQ(store.GetColumnCount(), 0);
    EXPECT_EQ(store.GetCellCount(), 0);
    EXPECT_EQ(Checked(), std::vector<int>{0}) << "the checked set survives a rebuild";
}

TEST_F(CellStoreTest, DeleteAllCellsKeepsTheCheckedSet)
{
    Fill(3, 2);
    store.SetRowCheck(2, TRUE);
    // The hover pointer refers to a cell that DeleteAllCells frees. It must be reset to nullptr so
    // it never points at freed memory.
    store.SetHoverCell(store.GetCell(0, 0));
    store.DeleteAllCells();
    EXPECT_EQ(store.GetCellCount(), 0);
    EXPECT_EQ(store.GetHoverCell(), nullptr);
    EXPECT_FALSE(store.IsNoRowChecked());
    EXPECT_EQ(Checked(), std::vector<int>{2});
}

TEST_F(CellStoreTest, DeletionForgetsTheHoverCellAndItsLook)
{
    Fill(3, 1);
    // The cell is marked as hovered both on the cell itself and in the store, as the control would
    // mark it.
    CELL_STATUS* pHover = store.GetCell(2, 0);
    pHover->bHover = TRUE;
    store.SetHoverCell(pHover);
    // Deleting row 0 of 3 moves row 2's cell, this same object, up to row 1.
    store.DeleteRow(0, 3, 1);
    EXPECT_EQ(store.GetHoverCell(), nullptr);
    // The cell moved to row 1; left marked, it would keep its hover look for good.
    EXPECT_EQ(store.GetCell(1, 0), pHover);
    EXPECT_EQ(pHover->bHover, FALSE);
}

}  // namespace
