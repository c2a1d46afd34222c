// Report lists (CListCtrl), emulated by the layer: rows and columns under a column header.
//
// Rules of the emulation (report view only; other views are not emulated):
// - A child window of class "SysListView32". It makes three children of its own when created:
//   a header ("SysHeader32", id 0, HDS_BUTTONS unless LVS_NOSORTHEADER) and a vertical and a
//   horizontal scroll bar ("ScrollBar", id 0) that stand inside the client area at its right
//   and bottom edges, each SM_CXVSCROLL (17) pixels thick; the vertical one runs beside the
//   header, the header ends where it begins. The columns are the header's items: a column's width, text
//   and format live there, in column order.
// - Header: placed at the top with the height its HDM_LAYOUT answer gives (a header may answer
//   with a fixed height); the rows start at the top its answer leaves in the layout rectangle.
//   With LVS_NOCOLUMNHEADER it is hidden and the rows start at 0. The list asks again on every
//   layout: creation, WM_SIZE, WM_SETFONT (also given to the header), column and style
//   changes, and the start of every paint.
// - Row height: with LVS_OWNERDRAWFIXED the list sends WM_MEASUREITEM (ODT_LISTVIEW, its id) to
//   its parent, which may answer through its own handler or leave it to the list's
//   MeasureItem by reflection; it asks when created, when the style gains LVS_OWNERDRAWFIXED,
//   on WM_SETFONT and on every size change. The default (and the height of other lists) is the
//   font's tmHeight + 4.
// - Row area: from the rows' top to the client bottom, less 17 pixels at the right while the
//   vertical bar shows and 17 at the bottom while the horizontal bar shows. The vertical bar
//   shows when the rows do not all fit (item count x row height > row area height), the
//   horizontal one when the columns are wider than the row area (LVS_NOSCROLL: never).
// - Rows per page (GetCountPerPage): the whole rows that fit in the row area, at least 1.
//   Top index (GetTopIndex): the first row shown, kept within 0 .. item count - rows per page
//   (0 when all fit).
// - Row rectangle (GetItemRect LVIR_BOUNDS) of row r: top = rows' top + (r - top index) x row
//   height, one row height high, left = -horizontal scroll, right = left + the columns' total
//   width. Rows outside 0 .. count - 1 have none (FALSE).
// - Sub-item rectangles (GetSubItemRect): column c spans from the widths of the columns before
//   it (less the horizontal scroll) for its own width. LVIR_BOUNDS of column 0 is the whole row
//   (the system's rule); LVIR_LABEL of every column, and LVIR_BOUNDS of the others, is the
//   column's span. LVIR_ICON is an empty span at the column's left (no image lists).
// - Hit tests: a point in the row area below the header and within the columns' span hits the
//   row under it (when it exists) and the column under it. HitTest reports LVHT_ONITEMLABEL on
//   column 0; on other columns the row is hit only with LVS_EX_FULLROWSELECT or
//   LVS_OWNERDRAWFIXED (an owner-drawn row is selected anywhere). SubItemHitTest reports every
//   column.
// - Scrolling: WM_VSCROLL moves by one row (SB_LINEUP/DOWN), a page of rows per page
//   (SB_PAGEUP/DOWN), to a row (SB_THUMBTRACK/POSITION), to the first or last page (SB_TOP /
//   SB_BOTTOM); WM_HSCROLL by 16 pixels, the row area's width, or to a position. A wheel notch
//   (WHEEL_DELTA) scrolls 3 rows. Scroll(dx, dy) rounds dy to whole rows, half a row rounding
//   away from zero (dy / row height, rounded), and scrolls dx pixels. EnsureVisible scrolls
//   the fewest rows that show the row whole (with bPartialOK a partly shown row counts). Any
//   change of the top index or the horizontal scroll, for whatever reason, sends
//   LVN_BEGINSCROLL and LVN_ENDSCROLL (NMLVSCROLL dx / dy in pixels) to the parent and
//   repaints the rows.
// - Selection: a press on a row selects it (Ctrl toggles it in a multiple-selection list) and
//   makes it the focused row and the selection mark; a press below the rows clears the
//   selection. The press takes the focus and the mouse; the release sends NM_CLICK to the
//   parent with an NMITEMACTIVATE whose iItem / iSubItem are SubItemHitTest's at the press
//   (-1 when nothing was hit) and whose ptAction is the press point. Double clicks count as
//   presses. The arrow, page, Home and End keys move the focused row and its selection.
// - Items: LVM_SETITEMCOUNT sets the count of an LVS_OWNERDATA list (other lists ignore it);
//   InsertItem inserts a row (at the end when the index lies past it), DeleteItem removes one.
//   Texts set with SetItemText are kept for every list, in the row and column given (the
//   column must exist); a list without owner drawing shows them.
// - Painting: WM_ERASEBKGND fills the client with the background colour (white). WM_PAINT sends
//   WM_DRAWITEM (ODT_LISTVIEW, ODA_DRAWENTIRE, ODS_SELECTED for selected rows, ODS_FOCUS for the
//   focused row while the list has the focus, rcItem the row rectangle, itemData the row's
//   lParam) to the parent for each row the paint region touches, which the parent reflects to
//   the list's DrawItem when it does not handle it. Without LVS_OWNERDRAWFIXED the list draws
//   the texts itself (selected rows highlighted while focused, or always with
//   LVS_SHOWSELALWAYS).
// - Header notices: HDN_ITEMCHANGED lays the list out again, HDN_DIVIDERDBLCLICK sizes the
//   column to its widest text, HDN_ITEMCLICK becomes LVN_COLUMNCLICK to the list's parent. A
//   header that handles these notices itself (reflection) keeps the list from seeing them.
// - WM_GETFONT gives the layer's default font while no font was set.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/headerctrl.h"
#include "platform/ui/window.h"

enum : DWORD {
    LVS_ICON = 0x0000,
    LVS_REPORT = 0x0001,
    LVS_SMALLICON = 0x0002,
    LVS_LIST = 0x0003,
    LVS_TYPEMASK = 0x0003,
    LVS_SINGLESEL = 0x0004,
    LVS_SHOWSELALWAYS = 0x0008,
    LVS_SORTASCENDING = 0x0010,
    LVS_SORTDESCENDING = 0x0020,
    LVS_SHAREIMAGELISTS = 0x0040,
    LVS_NOLABELWRAP = 0x0080,
    LVS_AUTOARRANGE = 0x0100,
    LVS_EDITLABELS = 0x0200,
    LVS_OWNERDRAWFIXED = 0x0400,
    LVS_OWNERDATA = 0x1000,
    LVS_NOSCROLL = 0x2000,
    LVS_NOCOLUMNHEADER = 0x4000,
    LVS_NOSORTHEADER = 0x8000,

    LVS_EX_GRIDLINES = 0x00000001,
    LVS_EX_FULLROWSELECT = 0x00000020,
    LVS_EX_DOUBLEBUFFER = 0x00010000,
};

enum : UINT {
    LVM_FIRST = 0x1000,
    LVM_GETBKCOLOR = LVM_FIRST + 0,
    LVM_SETBKCOLOR = LVM_FIRST + 1,
    LVM_GETITEMCOUNT = LVM_FIRST + 4,
    LVM_DELETEITEM = LVM_FIRST + 8,
    LVM_DELETEALLITEMS = LVM_FIRST + 9,
    LVM_GETNEXTITEM = LVM_FIRST + 12,
    LVM_GETITEMRECT = LVM_FIRST + 14,
    LVM_HITTEST = LVM_FIRST + 18,
    LVM_ENSUREVISIBLE = LVM_FIRST + 19,
    LVM_SCROLL = LVM_FIRST + 20,
    LVM_REDRAWITEMS = LVM_FIRST + 21,
    LVM_DELETECOLUMN = LVM_FIRST + 28,
    LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
    LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
    LVM_GETHEADER = LVM_FIRST + 31,
    LVM_GETVIEWRECT = LVM_FIRST + 34,
    LVM_GETTEXTCOLOR = LVM_FIRST + 35,
    LVM_SETTEXTCOLOR = LVM_FIRST + 36,
    LVM_GETTEXTBKCOLOR = LVM_FIRST + 37,
    LVM_SETTEXTBKCOLOR = LVM_FIRST + 38,
    LVM_GETTOPINDEX = LVM_FIRST + 39,
    LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
    LVM_UPDATE = LVM_FIRST + 42,
    LVM_SETITEMSTATE = LVM_FIRST + 43,
    LVM_GETITEMSTATE = LVM_FIRST + 44,
    LVM_SETITEMCOUNT = LVM_FIRST + 47,
    LVM_GETSELECTEDCOUNT = LVM_FIRST + 50,
    LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
    LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55,
    LVM_GETSUBITEMRECT = LVM_FIRST + 56,
    LVM_SUBITEMHITTEST = LVM_FIRST + 57,
    LVM_GETSELECTIONMARK = LVM_FIRST + 66,
    LVM_SETSELECTIONMARK = LVM_FIRST + 67,
    LVM_GETITEM = LVM_FIRST + 75,
    LVM_SETITEM = LVM_FIRST + 76,
    LVM_INSERTITEM = LVM_FIRST + 77,
    LVM_GETCOLUMN = LVM_FIRST + 95,
    LVM_SETCOLUMN = LVM_FIRST + 96,
    LVM_INSERTCOLUMN = LVM_FIRST + 97,
    LVM_GETITEMTEXT = LVM_FIRST + 115,
    LVM_SETITEMTEXT = LVM_FIRST + 116,
};

enum : UINT {
    LVIF_TEXT = 0x0001,
    LVIF_IMAGE = 0x0002,
    LVIF_PARAM = 0x0004,
    LVIF_STATE = 0x0008,
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
    LVNI_ALL = 0x0000,
    LVNI_FOCUSED = 0x0001,
    LVNI_SELECTED = 0x0002,
    LVIR_BOUNDS = 0,
    LVIR_ICON = 1,
    LVIR_LABEL = 2,
    LVIR_SELECTBOUNDS = 3,
    LVHT_NOWHERE = 0x0001,
    LVHT_ONITEMICON = 0x0002,
    LVHT_ONITEMLABEL = 0x0004,
    LVHT_ONITEMSTATEICON = 0x0008,
    LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON,
    LVHT_ABOVE = 0x0008,
    LVHT_BELOW = 0x0010,
    LVHT_TORIGHT = 0x0020,
    LVHT_TOLEFT = 0x0040,
    LVCF_FMT = 0x0001,
    LVCF_WIDTH = 0x0002,
    LVCF_TEXT = 0x0004,
    LVCF_SUBITEM = 0x0008,
    LVSICF_NOINVALIDATEALL = 0x0001,
    LVSICF_NOSCROLL = 0x0002,
};

enum : int {
    LVCFMT_LEFT = 0x0000,
    LVCFMT_RIGHT = 0x0001,
    LVCFMT_CENTER = 0x0002,
    LVCFMT_JUSTIFYMASK = 0x0003,
    LVSCW_AUTOSIZE = -1,
    LVSCW_AUTOSIZE_USEHEADER = -2,
};

// List notification codes.
enum : UINT {
    LVN_FIRST = 0U - 100U,
    LVN_ITEMCHANGED = LVN_FIRST - 1,
    LVN_COLUMNCLICK = LVN_FIRST - 8,
    LVN_BEGINSCROLL = LVN_FIRST - 80,
    LVN_ENDSCROLL = LVN_FIRST - 81,
};

struct LVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
typedef LVITEM* LPLVITEM;
typedef LVITEM LVITEMW;

struct LVCOLUMN {
    UINT mask;
    int fmt;
    int cx;
    LPTSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
typedef LVCOLUMN* LPLVCOLUMN;
typedef LVCOLUMN LVCOLUMNW;

struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
    int iGroup;
};
typedef LVHITTESTINFO* LPLVHITTESTINFO;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
typedef NMLISTVIEW* LPNMLISTVIEW;

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
typedef NMITEMACTIVATE* LPNMITEMACTIVATE;

struct NMLVSCROLL {
    NMHDR hdr;
    int dx;
    int dy;
};
typedef NMLVSCROLL* LPNMLVSCROLL;

#define WC_LISTVIEW u"SysListView32"

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    CListCtrl() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    virtual BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    using CWnd::CreateEx;

    // Columns.
    int InsertColumn(int nCol, const LVCOLUMN* pColumn);
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    BOOL GetColumn(int nCol, LVCOLUMN* pColumn) const;
    BOOL SetColumn(int nCol, const LVCOLUMN* pColumn);
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);
    CHeaderCtrl* GetHeaderCtrl() const;

    // Items.
    int GetItemCount() const;
    BOOL SetItemCount(int nItems);
    BOOL SetItemCountEx(int iCount, DWORD dwFlags = LVSICF_NOINVALIDATEALL);
    int InsertItem(const LVITEM* pItem);
    int InsertItem(int nItem, LPCTSTR lpszItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
    CString GetItemText(int nItem, int nSubItem) const;
    int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const;
    BOOL SetItem(const LVITEM* pItem);
    BOOL GetItem(LVITEM* pItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    DWORD_PTR GetItemData(int nItem) const;
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    int GetNextItem(int nItem, int nFlags) const;
    UINT GetSelectedCount() const;
    int GetSelectionMark() const;
    int SetSelectionMark(int iIndex);

    // View.
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    BOOL Scroll(CSize size);
    BOOL RedrawItems(int nFirst, int nLast);
    BOOL Update(int nItem);
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const;
    BOOL GetViewRect(LPRECT lpRect) const;
    int HitTest(LVHITTESTINFO* pHitTestInfo) const;
    int HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    int SubItemHitTest(LPLVHITTESTINFO pInfo);
    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    COLORREF GetBkColor() const;
    BOOL SetBkColor(COLORREF cr);
    COLORREF GetTextColor() const;
    BOOL SetTextColor(COLORREF cr);

    // Owner-drawn rows (LVS_OWNERDRAWFIXED) when the parent leaves them to the list.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Makes sure the "SysListView32" class exists (dialogs may make lists by class name).
    static void RegisterClass();
};
