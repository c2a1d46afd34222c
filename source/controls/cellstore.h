// CCellStore: the cells of a grid list, its checked rows and column alignments, kept apart from
// the list window so that every rule about cells holds (and can be checked) without a window.
#pragma once

#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CDC;
class CMyListCtrl2;
struct CELL_STATUS;

typedef void (*CELL_DRAW_ROUTINE)(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList);
typedef void (*CELL_CLICK_ROUTINE)(int nRow, int nCol, CMyListCtrl2* pList);

enum : int {
    CELL_TYPE_TEXT = 0,
    CELL_TYPE_LINK = 1,
    CELL_TYPE_COMBO = 2,
    CELL_TYPE_BUTTON = 3,
    CELL_TYPE_CHECK = 4,
};

// Horizontal DrawText alignments a cell or column keeps (DT_LEFT, DT_CENTER, DT_RIGHT).
enum : int {
    CELL_ALIGN_LEFT = 0,
    CELL_ALIGN_CENTER = 1,
    CELL_ALIGN_RIGHT = 2,
};

inline constexpr DWORD CELL_LINK_TEXT_COLOR = 0x00984E00;
inline constexpr int CELL_MAX_COLUMNS = 256;

// One cell, owned by the store. nKey always equals MakeCellKey of the cell's position.
struct CELL_STATUS {
    CELL_STATUS(int key, CELL_DRAW_ROUTINE pfnDrawText, CELL_CLICK_ROUTINE pfnClickText);
    // Every field but nKey and arrItems back to its default, with the given text routines.
    void Reset(CELL_DRAW_ROUTINE pfnDrawText, CELL_CLICK_ROUTINE pfnClickText);

    int nKey;
    int nType;
    int nAlign;
    BOOL bBold;
    DWORD clrText;
    DWORD clrBk;
    int nCurItem;
    BOOL bEnable;
    BOOL bHover;
    BOOL bCheck;
    // Item 0 is the cell's text; a combo cell's further items are its choices.
    std::vector<CString> arrItems;
    CELL_DRAW_ROUTINE pfnDraw;
    CELL_CLICK_ROUTINE pfnClick;
};

// The draw and click routine of each cell look; the list gives its own, so the store needs no
// window.
struct CELL_ROUTINES {
    CELL_DRAW_ROUTINE pfnDrawText;
    CELL_CLICK_ROUTINE pfnClickText;
    CELL_DRAW_ROUTINE pfnDrawLink;
    CELL_CLICK_ROUTINE pfnClickLink;
    CELL_DRAW_ROUTINE pfnDrawCombo;
    CELL_CLICK_ROUTINE pfnClickCombo;
    CELL_DRAW_ROUTINE pfnDrawButton;
    CELL_CLICK_ROUTINE pfnClickButton;
    CELL_DRAW_ROUTINE pfnDrawCheck;
    CELL_CLICK_ROUTINE pfnClickCheck;
};

class CCellStore {
public:
    // What a setter did, so the list knows whether to redraw.
    enum class Change { Missing, Unchanged, Changed };

    explicit CCellStore(const CELL_ROUTINES& routines);
    ~CCellStore();
    CCellStore(const CCellStore&) = delete;
    CCellStore& operator=(const CCellStore&) = delete;

    static int MakeCellKey(int nRow, int nCol)
    {
        return static_cast<int>((static_cast<unsigned>(nRow) & 0xFFFFFFu) << 8) | nCol;
    }
    static void SplitCellKey(int nKey, int& nRow, int& nCol)
    {
        nRow = static_cast<int>(static_cast<unsigned>(nKey) >> 8);
        nCol = nKey & 0xFF;
    }
    // Mode 0: a position a cell may have (row >= 0, column 0..255). Mode 1: the cell exists.
    BOOL IsCellValid(int nRow, int nCol, int nMode) const;
    CELL_STATUS* GetCell(int nRow, int nCol) const;
    int GetCellCount() const;

    // Column alignments (DT_ values), one per column in column order.
    void InsertColumnAlign(int nIndex, int nAlign);
    BOOL EraseColumnAlign(int nCol);
    int GetColumnAlign(int nCol) const;
    int GetColumnCount() const { return static_cast<int>(m_lstColumnAlign.size()); }
    const std::list<int>& GetColumnAligns() const { return m_lstColumnAlign; }
    // The alignment a column format (LVCFMT_LEFT 0, RIGHT 1, CENTER 2) stands for.
    static int AlignFromColumnFormat(int nFormat);

    // Creates the cell with its text, or replaces the text of an existing cell that is not a
    // combo cell. Missing when the position is not a valid one.
    Change SetCellText(int nRow, int nCol, const CString& strText);
    // Item nCurItem of the cell; "" when there is no cell or the index lies outside its items.
    CString GetCellText(int nRow, int nCol) const;
    BOOL AddCellComboItem(int nRow, int nCol, const CString& strText);
    Change SetCellType(int nRow, int nCol, int nType);
    Change SetCellBold(int nRow, int nCol, BOOL bBold);
    Change SetCellTextColor(int nRow, int nCol, DWORD clr);
    Change SetCellBkColor(int nRow, int nCol, DWORD clr);
    Change SetCellEnable(int nRow, int nCol, BOOL bEnable);
    Change SetCellCheck(int nRow, int nCol, BOOL bCheck);
    Change SetCellAlign(int nRow, int nCol, int nAlign);
    Change SetCellCurItem(int nRow, int nCol, int nItem);
    int GetCellType(int nRow, int nCol) const;
    int GetCellAlign(int nRow, int nCol) const;
    BOOL GetCellBold(int nRow, int nCol) const;
    DWORD GetCellTextColor(int nRow, int nCol) const;
    DWORD GetCellBkColor(int nRow, int nCol) const;
    BOOL GetCellEnable(int nRow, int nCol) const;
    BOOL GetCellCheck(int nRow, int nCol) const;

    // Checked rows, in the order they were checked.
    // Needs the cell (row, 0): 0 without it. Else the row's previous state.
    BOOL SetRowCheck(int nRow, BOOL bCheck);
    BOOL IsRowChecked(int nRow) const;
    BOOL IsAllRowsChecked(int nItemCount) const;
    BOOL IsNoRowChecked() const { return m_lstCheckedRows.empty() ? TRUE : FALSE; }
    const std::list<int>& GetCheckedRows() const { return m_lstCheckedRows; }
    void ClearCheckedRows()
    {
        m_lstCheckedRows.clear();
        m_mapCheckedPlaces.clear();
    }

    // Moves the cells of the rows below nRow up one row and renumbers the checked rows; the
    // deleted row's cells, reset, end up at the last row. FALSE (nothing changed) without the
    // cell (row, 0) or for a row outside 0..nItemCount-1.
    BOOL DeleteRow(int nRow, int nItemCount, int nColumnCount);
    // The same for a column; also drops its alignment. FALSE for a column outside
    // 0..nColumnCount-1.
    BOOL DeleteColumn(int nCol, int nColumnCount, int nItemCount);
    void DeleteAllCells();

    // The cell last marked hovered.
    CELL_STATUS* GetHoverCell() const { return m_pHoverCell; }
    void SetHoverCell(CELL_STATUS* pCell) { m_pHoverCell = pCell; }
    // Drops the hover mark (and the cell's hover look, which nothing would clear later).
    void ForgetHoverCell();

    const CELL_ROUTINES& GetRoutines() const { return m_routines; }

private:
    // Two or more items: the combo look; fewer: the text look.
    void ChooseComboRoutines(CELL_STATUS* pCell) const;
    void ResetCell(CELL_STATUS* pCell, int nKey) const;
    CELL_STATUS* TakeCell(int nKey);
    void PutCell(int nKey, CELL_STATUS* pCell);

    CELL_ROUTINES m_routines;
    std::map<int, CELL_STATUS*> m_mapCells;
    std::list<int> m_lstCheckedRows;
    // Each checked row's place in m_lstCheckedRows: checking or asking for one row of thousands
    // does not walk them all.
    std::unordered_map<int, std::list<int>::iterator> m_mapCheckedPlaces;
    std::list<int> m_lstColumnAlign;
    CELL_STATUS* m_pHoverCell;
};
