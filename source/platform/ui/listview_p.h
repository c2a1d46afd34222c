// Inside the window layer only: the state of an emulated report list ("SysListView32"), its rows and layout.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/headerctrl.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx::listview {

constexpr int kBar = 17;
constexpr int kHScrollLine = 16;
constexpr int kWheelRows = 3;
constexpr int kTextInset = 6;
constexpr int kExtraRowHeight = 4;
constexpr int kAutoSizeMargin = 12;

struct Row {
    std::vector<CString> texts;  // by column
    LPARAM data = 0;
    UINT state = 0;  // LVIS_SELECTED | LVIS_FOCUSED
};

// Where everything is, computed afresh from the window, its header and its rows.
struct Geometry {
    CRect client;
    int headerHeight = 0;
    int rowsTop = 0;
    int rowHeight = 1;
    std::vector<int> colLeft;  // content coordinates
    std::vector<int> colWidth;
    int totalWidth = 0;
    bool vbar = false;
    bool hbar = false;
    CRect rowArea;
    int perPage = 1;
    int maxTop = 0;
    int maxScrollX = 0;

    int Columns() const { return static_cast<int>(colWidth.size()); }
    bool SameLayout(const Geometry& o) const
    {
        return client == o.client && rowsTop == o.rowsTop && rowHeight == o.rowHeight && colWidth == o.colWidth &&
            vbar == o.vbar && hbar == o.hbar;
    }
};

class ListViewState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnGeometry(WindowImpl* w) override;

private:
    int Count() const { return static_cast<int>(m_rows.size()); }
    bool ValidRow(int r) const { return r >= 0 && r < Count(); }
    bool OwnerDrawn(WindowImpl* w) const { return (w->style & LVS_OWNERDRAWFIXED) != 0; }
    HFONT FontOf(WindowImpl* w) const { return w->font ? w->font : DefaultGuiFont(); }

    // Geometry.
    int RowHeight(HWND h);
    Geometry Compute(HWND h);
    int Top(const Geometry& g) const { return std::clamp(m_top, 0, g.maxTop); }
    int ScrollX(const Geometry& g) const { return std::clamp(m_scrollX, 0, g.maxScrollX); }
    CRect RowRect(const Geometry& g, int row) const;
    CRect ColumnRect(const Geometry& g, int row, int col) const;
    void Apply(HWND h, const Geometry& g);
    // Lays the list out and keeps the view within its limits, telling the parent of a scroll.
    void Relayout(HWND h);
    void SetView(HWND h, int top, int scrollX);
    // FALSE only for a row that lies out of sight whatever the layout (judged without one).
    bool RowMayBeShown(HWND h, int row);
    void InvalidateRow(HWND h, int row);
    void InvalidateAll(HWND h)
    {
        if (!m_noRedraw)
            ::InvalidateRect(h, nullptr, TRUE);
    }

    // Hit testing.
    void HitTest(HWND h, LVHITTESTINFO* info, bool subItems);
    bool GetItemRect(HWND h, int row, RECT* rc, UINT code);
    bool GetSubItemRect(HWND h, int row, int col, RECT* rc, UINT code);

    // Items and selection.
    void SetState(HWND h, int row, UINT state, UINT mask);
    void SelectOnly(HWND h, int row);
    void SetFocusRow(HWND h, int row);
    void ShiftAfterInsert(int at);
    void ShiftAfterDelete(int at);
    int ColumnCount() const;

    // Input.
    void OnButtonDown(HWND h, WPARAM keys, CPoint pt);
    void OnButtonUp(HWND h);
    void OnKey(HWND h, UINT vk);
    void OnScroll(HWND h, bool vertical, UINT code, LPARAM bar);

    // Columns.
    int InsertColumn(HWND h, int at, const LVCOLUMN* col);
    bool DeleteColumn(HWND h, int col);
    int AutoWidth(HWND h, int col, bool withHeader);
    bool SetColumnWidth(HWND h, int col, int cx);

    LRESULT Notify(HWND h, NMHDR* hdr, UINT code);
    LRESULT OnHeaderNotify(HWND h, NMHEADER* nm);
    void Paint(HWND h);
    void PaintRowText(WindowImpl* w, CDC& dc, const Geometry& g, int row, bool focused);

    HWND m_header = nullptr;
    HWND m_vbar = nullptr;
    HWND m_hbar = nullptr;
    std::vector<Row> m_rows;
    int m_top = 0;
    int m_scrollX = 0;
    int m_rowHeight = 0;
    bool m_measurePending = true;
    int m_focusRow = -1;
    int m_selMark = -1;
    COLORREF m_bk = RGB(255, 255, 255);
    COLORREF m_text = RGB(0, 0, 0);
    COLORREF m_textBk = RGB(255, 255, 255);
    DWORD m_exStyle = 0;
    DWORD m_lastStyle = 0;
    bool m_created = false;
    // WM_SETREDRAW FALSE: rows change without layout or repaint until it is TRUE again, so
    // filling a long list costs no geometry work per row.
    bool m_noRedraw = false;
    int m_wheel = 0;
    bool m_pressing = false;
    int m_downItem = -1;
    int m_downSub = -1;
    CPoint m_downPt;
    UINT m_downKeys = 0;
    Geometry m_applied;
    bool m_appliedValid = false;
    CRect m_headerRect;
    bool m_headerShown = false;
    SCROLLINFO m_vInfo{};
    SCROLLINFO m_hInfo{};
};

}  // namespace vx::listview
