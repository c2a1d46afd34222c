// CMyListCtrl2: the grid list of both update pages. Every cell is an object of its own (text,
// link, combo, button or check) that draws itself and reacts to clicks; clicks become messages
// to the list's parent (kitmessages.h).
#pragma once

#include "controls/cellstore.h"
#include "controls/headerctrlex.h"
#include "controls/mycombox.h"
#include "kitmessages.h"
#include "platform/core/cstring.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/listctrl.h"

class CMyListCtrl2;

// A double buffer that no window builds: drawing goes into a white memory bitmap that spans the
// target from its origin to the rectangle's bottom-right corner, and the rectangle is copied to
// the same place in the target when the buffer goes.
class CMyDC : public CDC {
public:
    // Nothing is made for a null target (and nothing is copied).
    CMyDC(CDC* pTargetDC, const CRect& rect);
    ~CMyDC() override;

    CBitmap* m_pOldBitmap;
    CBitmap m_bitmap;
    CRect m_rect;
    CDC* m_pTargetDC;
};

// The list's one in-cell editor: the cell it is open on (-1, -1 while closed) and its combo.
struct CELL_EDITOR {
    explicit CELL_EDITOR(CMyListCtrl2* pList);

    int nRow;
    int nCol;
    CMyCombox combo;

    static constexpr UINT EDITOR_ID = 123456789;
};

class CMyListCtrl2 : public CListCtrl {
    DECLARE_DYNAMIC(CMyListCtrl2)
public:
    // Colours of the rows and cells (0x00BBGGRR).
    static constexpr COLORREF CLR_SELECTED_ROW = 0x00F0F0F0;
    static constexpr COLORREF CLR_GRID = 0x00E0E0E0;
    static constexpr COLORREF CLR_DISABLED_TEXT = 0x00BEBEBE;
    static constexpr COLORREF CLR_LINK_HOVER = 0x00DA7003;

    CMyListCtrl2();
    ~CMyListCtrl2() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    // Columns, rows and the header.
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    int InsertColumnEx(int nCol, const LVCOLUMN* pColumn);
    void InitHeader();
    void SetRowHeight(int n) { m_nRowHeight = n; }
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    int SetItemCountEx(int nCount, DWORD dwFlags = LVSICF_NOINVALIDATEALL);

    // Cells. SetItemText alone creates a cell.
    BOOL SetItemText(int nRow, int nCol, LPCTSTR lpszText);
    CString GetCellText(int nRow, int nCol);
    BOOL AddCellComboItem(int nRow, int nCol, LPCTSTR lpszText);
    BOOL SetCellType(int nRow, int nCol, int nType);
    int GetCellType(int nRow, int nCol) const { return m_cells.GetCellType(nRow, nCol); }
    BOOL SetCellBold(int nRow, int nCol, BOOL bBold);
    BOOL GetCellBold(int nRow, int nCol) const { return m_cells.GetCellBold(nRow, nCol); }
    BOOL SetCellTextColor(int nRow, int nCol, COLORREF clr);
    COLORREF GetCellTextColor(int nRow, int nCol) const { return m_cells.GetCellTextColor(nRow, nCol); }
    BOOL SetCellEnable(int nRow, int nCol, BOOL bEnable);
    BOOL GetCellEnable(int nRow, int nCol) const { return m_cells.GetCellEnable(nRow, nCol); }
    BOOL SetCellCheck(int nRow, int nCol, BOOL bCheck);
    BOOL GetCellCheck(int nRow, int nCol) const { return m_cells.GetCellCheck(nRow, nCol); }
    BOOL SetCellAlign(int nRow, int nCol, int nAlign);
    int GetCellAlign(int nRow, int nCol) const { return m_cells.GetCellAlign(nRow, nCol); }
    BOOL SetCellBkColor(int nRow, int nCol, COLORREF clr);
    COLORREF GetCellBkColor(int nRow, int nCol) const { return m_cells.GetCellBkColor(nRow, nCol); }
    BOOL IsCellValid(int nRow, int nCol, int nMode) const { return m_cells.IsCellValid(nRow, nCol, nMode); }
    static int MakeCellKey(int nRow, int nCol) { return CCellStore::MakeCellKey(nRow, nCol); }
    static void SplitCellKey(int nKey, int& nRow, int& nCol) { CCellStore::SplitCellKey(nKey, nRow, nCol); }

    // Checked rows.
    BOOL SetRowCheck(int nRow, BOOL bCheck) { return m_cells.SetRowCheck(nRow, bCheck); }
    BOOL IsRowChecked(int nRow) const { return m_cells.IsRowChecked(nRow); }
    BOOL IsAllRowsChecked() const { return m_cells.IsAllRowsChecked(GetItemCount()); }
    BOOL IsNoRowChecked() const { return m_cells.IsNoRowChecked(); }

    // Deletion keeps the cells with their rows and columns.
    BOOL DeleteRow(int nRow);
    BOOL DeleteColumn(int nCol);
    BOOL DeleteAllItems();

    // Painting of one cell or row.
    void RedrawCell(int nRow, int nCol);
    void RedrawRow(int nRow);
    // While held, a changed cell is not redrawn by itself: the caller changes several cells of a
    // row and redraws the row once (each cell's redraw works out the list's layout anew).
    void HoldCellRedraw(BOOL bHold) { m_bCellsHeld = bHold; }

    // Items as the list control keeps them (not called by the program).
    using CListCtrl::SetItem;
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState, UINT nStateMask,
                 LPARAM lParam);
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState, UINT nStateMask,
                 LPARAM lParam, int nIndent);

    // The in-cell editor.
    void OpenCellEditor(int nRow, int nCol);
    void CloseCellEditor();
    CELL_EDITOR* GetEditor() const { return m_pEditor; }
    const CCellStore& GetCells() const { return m_cells; }
    CHeaderCtrlEx& GetHeaderEx() { return m_header; }

    // Rows and their background.
    void DrawRow(CDC* pDC, int nRow);
    COLORREF GetRowBkColor(int nRow);
    void CreateFonts();

    // Draw and click routines of the cell looks.
    static void DrawTextCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList);
    static void DrawLinkCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList);
    static void DrawComboCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList);
    static void DrawButtonCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList);
    static void DrawCheckCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList);
    static void DrawEmptyCell(CDC* pDC, int nRow, int nCol, CMyListCtrl2* pList);
    static void ClickTextCell(int nRow, int nCol, CMyListCtrl2* pList);
    static void ClickLinkCell(int nRow, int nCol, CMyListCtrl2* pList);
    static void ClickComboCell(int nRow, int nCol, CMyListCtrl2* pList);
    static void ClickButtonCell(int nRow, int nCol, CMyListCtrl2* pList);
    static void ClickCheckCell(int nRow, int nCol, CMyListCtrl2* pList);
    static const CELL_ROUTINES& Routines();

    // Shared painters. The combo faces return the text area they leave to the caller.
    static void DrawRoundFrame(CDC* pDC, CRect rect, COLORREF clrFrame, COLORREF clrCorner);
    static void FillVGradient(CDC* pDC, CRect rect, COLORREF clrFrom, COLORREF clrTo);
    static void DrawDownArrow(CDC* pDC, int x, int y, int nSize, COLORREF clr);
    static void DrawCheckMark(CDC* pDC, int x, int y, COLORREF clr);
    static CRect DrawComboFaceNormal(CDC* pDC, CRect rect);
    static CRect DrawComboFaceHover(CDC* pDC, CRect rect);
    static CRect DrawComboFaceDisabled(CDC* pDC, CRect rect);
    static void DrawButtonFaceNormal(CDC* pDC, CRect rect);
    static void DrawButtonFaceHover(CDC* pDC, CRect rect);
    static void DrawButtonFaceDisabled(CDC* pDC, CRect rect);
    static void DrawCheckBoxNormal(CDC* pDC, CRect rect, BOOL bCheck);
    static void DrawCheckBoxHover(CDC* pDC, CRect rect, BOOL bCheck);
    static void DrawCheckBoxDisabled(CDC* pDC, CRect rect, BOOL bCheck);

    // The row last reported as newly selected, one for every grid list of the process.
    static int s_nSelectionNotice;

    int m_nRowHeight;
    COLORREF m_clrGrid;
    COLORREF m_clrBk;
    CCellStore m_cells;
    CHeaderCtrlEx m_header;
    CFont* m_pFontNormal;
    CFont* m_pFontUnderline;
    CFont* m_pFontBold;
    CFont* m_pFontHeader;
    CELL_EDITOR* m_pEditor;

protected:
    BOOL IsEditorOn(int nRow, int nCol) const;
    COLORREF StateColor(const CELL_STATUS* pCell) const;
    void SendToParent(UINT message, WPARAM wParam, LPARAM lParam);

    afx_msg BOOL OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnEndScroll(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnComboSelChange(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHeaderItemClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetRedraw(WPARAM wParam, LPARAM lParam);

    // FALSE between WM_SETREDRAW FALSE and TRUE: cells change without being redrawn one by one.
    BOOL m_bRedraw = TRUE;
    BOOL m_bCellsHeld = FALSE;

    DECLARE_MESSAGE_MAP()
};

// The cell redraws of a list held for a scope (CMyListCtrl2::HoldCellRedraw).
class CCellRedrawHold {
public:
    explicit CCellRedrawHold(CMyListCtrl2& list) : m_list(list) { m_list.HoldCellRedraw(TRUE); }
    ~CCellRedrawHold() { m_list.HoldCellRedraw(FALSE); }
    CCellRedrawHold(const CCellRedrawHold&) = delete;
    CCellRedrawHold& operator=(const CCellRedrawHold&) = delete;

private:
    CMyListCtrl2& m_list;
};
