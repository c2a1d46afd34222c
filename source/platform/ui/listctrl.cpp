// Report lists: the emulated "SysListView32" class and CListCtrl.
#include "platform/ui/listctrl.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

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
    void InvalidateRow(HWND h, int row);
    void InvalidateAll(HWND h) { ::InvalidateRect(h, nullptr, TRUE); }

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

int ListViewState::ColumnCount() const
{
    return m_header ? static_cast<int>(::SendMessage(m_header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int ListViewState::RowHeight(HWND h)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 1;
    const int def = std::max(1, GetFontMetrics(FontOf(w)).height + kExtraRowHeight);
    if (!OwnerDrawn(w))
        return def;
    if (m_measurePending) {
        m_measurePending = false;
        MEASUREITEMSTRUCT mis{};
        mis.CtlType = ODT_LISTVIEW;
        mis.CtlID = w->id;
        mis.itemHeight = static_cast<UINT>(def);
        if (w->IsChild() && w->parent)
            ::SendMessage(w->parent, WM_MEASUREITEM, w->id, reinterpret_cast<LPARAM>(&mis));
        if (!Exists(h))
            return def;
        m_rowHeight = mis.itemHeight > 0 ? static_cast<int>(mis.itemHeight) : def;
    }
    return m_rowHeight > 0 ? m_rowHeight : def;
}

Geometry ListViewState::Compute(HWND h)
{
    Geometry g;
    WindowImpl* w = Find(h);
    if (!w)
        return g;
    ::GetClientRect(h, &g.client);
    if (m_header && !(w->style & LVS_NOCOLUMNHEADER)) {
        RECT rc = g.client;
        WINDOWPOS wp{};
        HDLAYOUT layout{&rc, &wp};
        ::SendMessage(m_header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        g.headerHeight = std::max(0, wp.cy);
        g.rowsTop = std::max(0, static_cast<int>(rc.top));
    }
    g.rowHeight = RowHeight(h);
    if (!Exists(h))
        return g;
    const int columns = ColumnCount();
    for (int c = 0; c < columns; ++c) {
        HDITEM hi{};
        hi.mask = HDI_WIDTH;
        ::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hi));
        g.colLeft.push_back(g.totalWidth);
        g.colWidth.push_back(hi.cxy);
        g.totalWidth += hi.cxy;
    }
    const bool noScroll = (w->style & LVS_NOSCROLL) != 0;
    const int width = g.client.Width();
    int height = g.client.bottom - g.rowsTop;
    const long long contentHeight = static_cast<long long>(Count()) * g.rowHeight;
    if (!noScroll) {
        g.vbar = contentHeight > height;
        g.hbar = g.totalWidth > width - (g.vbar ? kBar : 0);
        if (g.hbar) {
            height -= kBar;
            g.vbar = contentHeight > height;
            g.hbar = g.totalWidth > width - (g.vbar ? kBar : 0);
        }
    }
    g.rowArea = CRect(0, g.rowsTop, std::max(0, width - (g.vbar ? kBar : 0)),
                      std::max(g.rowsTop, g.client.bottom - (g.hbar ? kBar : 0)));
    g.perPage = std::max(1, g.rowArea.Height() / g.rowHeight);
    g.maxTop = std::max(0, Count() - g.perPage);
    g.maxScrollX = std::max(0, g.totalWidth - g.rowArea.Width());
    return g;
}

CRect ListViewState::RowRect(const Geometry& g, int row) const
{
    const int top = g.rowsTop + (row - Top(g)) * g.rowHeight;
    const int x = ScrollX(g);
    return CRect(-x, top, g.totalWidth - x, top + g.rowHeight);
}

CRect ListViewState::ColumnRect(const Geometry& g, int row, int col) const
{
    const CRect r = RowRect(g, row);
    const int left = g.colLeft[static_cast<size_t>(col)] - ScrollX(g);
    return CRect(left, r.top, left + g.colWidth[static_cast<size_t>(col)], r.bottom);
}

void ListViewState::Apply(HWND h, const Geometry& g)
{
    WindowImpl* w = Find(h);
    if (!w || !m_created)
        return;
    const int x = ScrollX(g);
    if (m_header) {
        const bool show = !(w->style & LVS_NOCOLUMNHEADER);
        const CRect rc(-x, 0, g.rowArea.right, g.headerHeight);
        if (show && rc != m_headerRect) {
            m_headerRect = rc;
            ::MoveWindow(m_header, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
        }
        if (show != m_headerShown) {
            m_headerShown = show;
            ::ShowWindow(m_header, show ? SW_SHOWNA : SW_HIDE);
        }
    }
    auto place = [&](HWND bar, bool show, const CRect& rc, SCROLLINFO& last, int max, int page, int pos) {
        if (!bar)
            return;
        if (show) {
            CRect now;
            ::GetWindowRect(bar, &now);
            CPoint tl = now.TopLeft();
            ::ScreenToClient(h, &tl);
            if (CRect(tl, now.Size()) != rc)
                ::MoveWindow(bar, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
            SCROLLINFO si{};
            si.cbSize = sizeof(si);
            si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            si.nMin = 0;
            si.nMax = std::max(0, max);
            si.nPage = static_cast<UINT>(std::max(0, page));
            si.nPos = pos;
            if (si.nMax != last.nMax || si.nPage != last.nPage || si.nPos != last.nPos) {
                last = si;
                ::SendMessage(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
            }
        }
        // The bar's own flag: IsWindowVisible is FALSE for every child of a hidden list.
        const bool shown = (::GetWindowLongPtr(bar, GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown != show)
            ::ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
    };
    const int barBottom = g.client.bottom - (g.hbar ? kBar : 0);
    place(m_vbar, g.vbar, CRect(g.client.right - kBar, 0, g.client.right, barBottom), m_vInfo, Count() - 1,
          g.perPage, Top(g));
    place(m_hbar, g.hbar, CRect(0, g.client.bottom - kBar, g.client.right - (g.vbar ? kBar : 0), g.client.bottom),
          m_hInfo, g.totalWidth - 1, g.rowArea.Width(), x);
    if (!m_appliedValid || !g.SameLayout(m_applied))
        InvalidateAll(h);
    m_applied = g;
    m_appliedValid = true;
}

void ListViewState::Relayout(HWND h)
{
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    Apply(h, g);
    if (m_top != Top(g) || m_scrollX != ScrollX(g))
        SetView(h, m_top, m_scrollX);
}

void ListViewState::SetView(HWND h, int top, int scrollX)
{
    Geometry g = Compute(h);
    WindowImpl* w = Find(h);
    if (!w)
        return;
    top = std::clamp(top, 0, g.maxTop);
    scrollX = std::clamp(scrollX, 0, g.maxScrollX);
    if (top == m_top && scrollX == m_scrollX) {
        Apply(h, g);
        return;
    }
    NMLVSCROLL nm{};
    nm.dx = scrollX - m_scrollX;
    nm.dy = (top - m_top) * g.rowHeight;
    Notify(h, &nm.hdr, LVN_BEGINSCROLL);
    if (!Exists(h))
        return;
    m_top = top;
    m_scrollX = scrollX;
    Apply(h, g);
    InvalidateAll(h);
    Notify(h, &nm.hdr, LVN_ENDSCROLL);
}

void ListViewState::InvalidateRow(HWND h, int row)
{
    if (!ValidRow(row))
        return;
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    CRect rc = RowRect(g, row);
    rc.left = 0;
    rc.right = std::max(rc.right, g.client.right);
    ::InvalidateRect(h, &rc, TRUE);
}

LRESULT ListViewState::Notify(HWND h, NMHDR* hdr, UINT code)
{
    WindowImpl* w = Find(h);
    if (!w || !w->IsChild() || !w->parent)
        return 0;
    hdr->hwndFrom = h;
    hdr->idFrom = w->id;
    hdr->code = code;
    return ::SendMessage(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(hdr));
}

void ListViewState::HitTest(HWND h, LVHITTESTINFO* info, bool subItems)
{
    info->flags = 0;
    info->iItem = -1;
    info->iSubItem = -1;
    const Geometry g = Compute(h);
    WindowImpl* w = Find(h);
    if (!w)
        return;
    const CPoint pt(info->pt);
    if (pt.y < g.rowsTop)
        info->flags |= LVHT_ABOVE;
    else if (pt.y >= g.rowArea.bottom)
        info->flags |= LVHT_BELOW;
    if (pt.x < 0)
        info->flags |= LVHT_TOLEFT;
    else if (pt.x >= g.rowArea.right)
        info->flags |= LVHT_TORIGHT;
    if (info->flags)
        return;
    const int row = Top(g) + (pt.y - g.rowsTop) / g.rowHeight;
    const int x = pt.x + ScrollX(g);
    int col = -1;
    for (int c = 0; c < g.Columns(); ++c) {
        if (x >= g.colLeft[static_cast<size_t>(c)] && x < g.colLeft[static_cast<size_t>(c)] + g.colWidth[static_cast<size_t>(c)]) {
            col = c;
            break;
        }
    }
    if (!ValidRow(row) || col < 0) {
        info->flags = LVHT_NOWHERE;
        return;
    }
    const bool fullRow = (m_exStyle & LVS_EX_FULLROWSELECT) || OwnerDrawn(w);
    if (!subItems && col != 0 && !fullRow) {
        info->flags = LVHT_NOWHERE;
        return;
    }
    info->flags = LVHT_ONITEMLABEL;
    info->iItem = row;
    info->iSubItem = subItems ? col : 0;
}

bool ListViewState::GetItemRect(HWND h, int row, RECT* rc, UINT code)
{
    if (!rc || !ValidRow(row))
        return false;
    const Geometry g = Compute(h);
    if (!Exists(h))
        return false;
    switch (code) {
    case LVIR_BOUNDS: *rc = RowRect(g, row); return true;
    case LVIR_ICON: {
        const CRect r = g.Columns() ? ColumnRect(g, row, 0) : RowRect(g, row);
        *rc = CRect(r.left, r.top, r.left, r.bottom);
        return true;
    }
    case LVIR_LABEL:
    case LVIR_SELECTBOUNDS:
        *rc = g.Columns() ? ColumnRect(g, row, 0) : RowRect(g, row);
        return true;
    default: return false;
    }
}

bool ListViewState::GetSubItemRect(HWND h, int row, int col, RECT* rc, UINT code)
{
    if (!rc || !ValidRow(row))
        return false;
    const Geometry g = Compute(h);
    if (!Exists(h) || col < 0 || col >= g.Columns())
        return false;
    if (col == 0 && code == LVIR_BOUNDS) {
        *rc = RowRect(g, row);
        return true;
    }
    const CRect r = ColumnRect(g, row, col);
    switch (code) {
    case LVIR_BOUNDS:
    case LVIR_LABEL:
    case LVIR_SELECTBOUNDS: *rc = r; return true;
    case LVIR_ICON: *rc = CRect(r.left, r.top, r.left, r.bottom); return true;
    default: return false;
    }
}

void ListViewState::SetState(HWND h, int row, UINT state, UINT mask)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    if (row < 0) {
        for (int r = 0; r < Count(); ++r)
            SetState(h, r, state, mask);
        return;
    }
    if (!ValidRow(row))
        return;
    mask &= LVIS_SELECTED | LVIS_FOCUSED;
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (w->style & LVS_SINGLESEL)) {
        for (int r = 0; r < Count(); ++r) {
            if (r != row && (m_rows[static_cast<size_t>(r)].state & LVIS_SELECTED)) {
                m_rows[static_cast<size_t>(r)].state &= ~static_cast<UINT>(LVIS_SELECTED);
                InvalidateRow(h, r);
            }
        }
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED) && m_focusRow != row) {
        const int old = m_focusRow;
        if (ValidRow(old))
            m_rows[static_cast<size_t>(old)].state &= ~static_cast<UINT>(LVIS_FOCUSED);
        m_focusRow = row;
        InvalidateRow(h, old);
    }
    UINT& s = m_rows[static_cast<size_t>(row)].state;
    const UINT now = (s & ~mask) | (state & mask);
    if ((mask & LVIS_FOCUSED) && !(state & LVIS_FOCUSED) && m_focusRow == row)
        m_focusRow = -1;
    if (now != s) {
        s = now;
        InvalidateRow(h, row);
    }
}

void ListViewState::SelectOnly(HWND h, int row)
{
    for (int r = 0; r < Count(); ++r) {
        if (r != row && (m_rows[static_cast<size_t>(r)].state & LVIS_SELECTED)) {
            m_rows[static_cast<size_t>(r)].state &= ~static_cast<UINT>(LVIS_SELECTED);
            InvalidateRow(h, r);
        }
    }
    if (ValidRow(row))
        SetState(h, row, LVIS_SELECTED, LVIS_SELECTED);
}

void ListViewState::SetFocusRow(HWND h, int row)
{
    if (ValidRow(row))
        SetState(h, row, LVIS_FOCUSED, LVIS_FOCUSED);
    m_selMark = row;
}

void ListViewState::ShiftAfterInsert(int at)
{
    if (m_focusRow >= at)
        ++m_focusRow;
    if (m_selMark >= at)
        ++m_selMark;
}

void ListViewState::ShiftAfterDelete(int at)
{
    if (m_focusRow == at)
        m_focusRow = -1;
    else if (m_focusRow > at)
        --m_focusRow;
    if (m_selMark == at)
        m_selMark = -1;
    else if (m_selMark > at)
        --m_selMark;
}

void ListViewState::OnButtonDown(HWND h, WPARAM keys, CPoint pt)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    if (::GetFocus() != h)
        ::SetFocus(h);
    if (!Exists(h))
        return;
    LVHITTESTINFO hit{};
    hit.pt = pt;
    HitTest(h, &hit, false);
    if (hit.iItem >= 0) {
        if ((keys & MK_CONTROL) && !(w->style & LVS_SINGLESEL)) {
            const bool selected = (m_rows[static_cast<size_t>(hit.iItem)].state & LVIS_SELECTED) != 0;
            SetState(h, hit.iItem, selected ? 0u : static_cast<UINT>(LVIS_SELECTED), LVIS_SELECTED);
        } else {
            SelectOnly(h, hit.iItem);
        }
        SetFocusRow(h, hit.iItem);
    } else if (!(hit.flags & (LVHT_ABOVE | LVHT_TOLEFT | LVHT_TORIGHT))) {
        SelectOnly(h, -1);
    }
    LVHITTESTINFO sub{};
    sub.pt = pt;
    HitTest(h, &sub, true);
    m_pressing = true;
    m_downItem = sub.iItem;
    m_downSub = sub.iSubItem;
    m_downPt = pt;
    m_downKeys = static_cast<UINT>(keys);
    ::SetCapture(h);
}

void ListViewState::OnButtonUp(HWND h)
{
    if (!m_pressing)
        return;
    m_pressing = false;
    if (::GetCapture() == h)
        ::ReleaseCapture();
    NMITEMACTIVATE nm{};
    nm.iItem = m_downItem;
    nm.iSubItem = m_downSub;
    nm.ptAction = m_downPt;
    nm.uKeyFlags = m_downKeys;
    Notify(h, &nm.hdr, NM_CLICK);
}

void ListViewState::OnKey(HWND h, UINT vk)
{
    if (Count() == 0)
        return;
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    const int from = ValidRow(m_focusRow) ? m_focusRow : Top(g);
    int to = from;
    switch (vk) {
    case VK_UP: to = from - 1; break;
    case VK_DOWN: to = from + 1; break;
    case VK_PRIOR: to = from - g.perPage; break;
    case VK_NEXT: to = from + g.perPage; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = Count() - 1; break;
    default: return;
    }
    to = std::clamp(to, 0, Count() - 1);
    SelectOnly(h, to);
    SetFocusRow(h, to);
    if (!Exists(h))
        return;
    const Geometry now = Compute(h);
    if (to < Top(now))
        SetView(h, to, m_scrollX);
    else if (to >= Top(now) + now.perPage)
        SetView(h, to - now.perPage + 1, m_scrollX);
}

void ListViewState::OnScroll(HWND h, bool vertical, UINT code, LPARAM bar)
{
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    // The 16-bit position of the message is not enough for long lists: ask the bar.
    auto trackPos = [&](int fallback) {
        const HWND hBar = reinterpret_cast<HWND>(bar);
        if (hBar && (hBar == m_vbar || hBar == m_hbar)) {
            SCROLLINFO si{};
            si.cbSize = sizeof(si);
            si.fMask = SIF_TRACKPOS;
            if (::SendMessage(hBar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si)))
                return si.nTrackPos;
        }
        return fallback;
    };
    const int pos16 = static_cast<int>(static_cast<WORD>(code >> 16));
    const UINT sb = code & 0xFFFF;
    if (vertical) {
        const int top = Top(g);
        int to = top;
        switch (sb) {
        case SB_LINEUP: to = top - 1; break;
        case SB_LINEDOWN: to = top + 1; break;
        case SB_PAGEUP: to = top - g.perPage; break;
        case SB_PAGEDOWN: to = top + g.perPage; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: to = trackPos(pos16); break;
        case SB_TOP: to = 0; break;
        case SB_BOTTOM: to = g.maxTop; break;
        default: return;
        }
        SetView(h, to, m_scrollX);
    } else {
        const int x = ScrollX(g);
        int to = x;
        switch (sb) {
        case SB_LINELEFT: to = x - kHScrollLine; break;
        case SB_LINERIGHT: to = x + kHScrollLine; break;
        case SB_PAGELEFT: to = x - g.rowArea.Width(); break;
        case SB_PAGERIGHT: to = x + g.rowArea.Width(); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: to = trackPos(pos16); break;
        case SB_LEFT: to = 0; break;
        case SB_RIGHT: to = g.maxScrollX; break;
        default: return;
        }
        SetView(h, m_top, to);
    }
}

int ListViewState::InsertColumn(HWND h, int at, const LVCOLUMN* col)
{
    if (!col || at < 0 || !m_header)
        return -1;
    HDITEM hi{};
    hi.mask = HDI_FORMAT | HDI_WIDTH;
    hi.fmt = HDF_STRING;
    if (col->mask & LVCF_FMT) {
        switch (col->fmt & LVCFMT_JUSTIFYMASK) {
        case LVCFMT_RIGHT: hi.fmt |= HDF_RIGHT; break;
        case LVCFMT_CENTER: hi.fmt |= HDF_CENTER; break;
        default: hi.fmt |= HDF_LEFT; break;
        }
    }
    hi.cxy = (col->mask & LVCF_WIDTH) ? std::max(0, col->cx) : 0;
    if ((col->mask & LVCF_TEXT) && col->pszText) {
        hi.mask |= HDI_TEXT;
        hi.pszText = col->pszText;
    }
    const int index = static_cast<int>(::SendMessage(m_header, HDM_INSERTITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hi)));
    if (index < 0 || !Exists(h))
        return -1;
    for (Row& row : m_rows) {
        if (static_cast<int>(row.texts.size()) > index)
            row.texts.insert(row.texts.begin() + index, CString());
    }
    Relayout(h);
    InvalidateAll(h);
    return index;
}

bool ListViewState::DeleteColumn(HWND h, int col)
{
    if (!m_header || col < 0 || col >= ColumnCount())
        return false;
    if (!::SendMessage(m_header, HDM_DELETEITEM, static_cast<WPARAM>(col), 0) || !Exists(h))
        return false;
    for (Row& row : m_rows) {
        if (static_cast<int>(row.texts.size()) > col)
            row.texts.erase(row.texts.begin() + col);
    }
    Relayout(h);
    InvalidateAll(h);
    return true;
}

int ListViewState::AutoWidth(HWND h, int col, bool withHeader)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    int widest = 0;
    for (const Row& row : m_rows) {
        if (col < static_cast<int>(row.texts.size()))
            widest = std::max(widest, TextWidth(FontOf(w), row.texts[static_cast<size_t>(col)].str()));
    }
    if (withHeader && m_header) {
        TCHAR buf[260] = {};
        HDITEM hi{};
        hi.mask = HDI_TEXT;
        hi.pszText = buf;
        hi.cchTextMax = 260;
        ::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&hi));
        WindowImpl* hw = Find(m_header);
        widest = std::max(widest, TextWidth(hw && hw->font ? hw->font : FontOf(w), std::u16string(buf)));
    }
    return widest + kAutoSizeMargin;
}

bool ListViewState::SetColumnWidth(HWND h, int col, int cx)
{
    if (!m_header || col < 0 || col >= ColumnCount())
        return false;
    if (cx == LVSCW_AUTOSIZE)
        cx = AutoWidth(h, col, false);
    else if (cx == LVSCW_AUTOSIZE_USEHEADER)
        cx = AutoWidth(h, col, true);
    HDITEM hi{};
    hi.mask = HDI_WIDTH;
    hi.cxy = std::max(0, cx);
    return ::SendMessage(m_header, HDM_SETITEM, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&hi)) != 0;
}

LRESULT ListViewState::OnHeaderNotify(HWND h, NMHEADER* nm)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    switch (nm->hdr.code) {
    case HDN_ITEMCHANGEDA:
    case HDN_ITEMCHANGEDW:
        Relayout(h);
        if (Exists(h))
            InvalidateAll(h);
        return 0;
    case HDN_DIVIDERDBLCLICKA:
    case HDN_DIVIDERDBLCLICKW:
        SetColumnWidth(h, nm->iItem, LVSCW_AUTOSIZE_USEHEADER);
        return 0;
    case HDN_ITEMCLICKA:
    case HDN_ITEMCLICKW: {
        NMLISTVIEW lv{};
        lv.iItem = -1;
        lv.iSubItem = nm->iItem;
        Notify(h, &lv.hdr, LVN_COLUMNCLICK);
        return 0;
    }
    default: return 0;
    }
}

void ListViewState::PaintRowText(WindowImpl* w, CDC& dc, const Geometry& g, int row, bool focused)
{
    const Row& r = m_rows[static_cast<size_t>(row)];
    const bool selected = (r.state & LVIS_SELECTED) && (focused || (w->style & LVS_SHOWSELALWAYS));
    const CRect bounds = RowRect(g, row);
    if (selected)
        dc.FillSolidRect(bounds, focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
    dc.SetTextColor(selected && focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : m_text);
    for (int c = 0; c < g.Columns(); ++c) {
        if (c >= static_cast<int>(r.texts.size()))
            break;
        CRect rc = ColumnRect(g, row, c);
        rc.DeflateRect(kTextInset, 0);
        HDITEM hi{};
        hi.mask = HDI_FORMAT;
        ::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hi));
        UINT align = DT_LEFT;
        if ((hi.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT)
            align = DT_RIGHT;
        else if ((hi.fmt & HDF_JUSTIFYMASK) == HDF_CENTER)
            align = DT_CENTER;
        dc.DrawText(r.texts[static_cast<size_t>(c)], rc, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

void ListViewState::Paint(HWND h)
{
    Relayout(h);
    WindowImpl* w = Find(h);
    if (!w)
        return;
    const Geometry g = Compute(h);
    if (!(w = Find(h)))
        return;
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(h, &ps);
    CDC* dc = CDC::FromHandle(hdc);
    if (!dc) {
        ::EndPaint(h, &ps);
        return;
    }
    const CRect paint(ps.rcPaint);
    const bool focused = ::GetFocus() == h;
    const int top = Top(g);
    const int first = top + std::max(0, static_cast<int>(paint.top) - g.rowsTop) / g.rowHeight;
    const int last = std::min(top + (std::min(static_cast<int>(paint.bottom), static_cast<int>(g.rowArea.bottom)) - 1 - g.rowsTop) / g.rowHeight,
                              Count() - 1);
    if (!OwnerDrawn(w)) {
        HGDIOBJ oldFont = ::SelectObject(hdc, FontOf(w));
        dc->SetBkMode(TRANSPARENT);
        for (int row = first; row <= last; ++row)
            PaintRowText(w, *dc, g, row, focused);
        ::SelectObject(hdc, oldFont);
    } else {
        for (int row = first; row <= last && row < Count(); ++row) {
            const Row& r = m_rows[static_cast<size_t>(row)];
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_LISTVIEW;
            dis.CtlID = w->id;
            dis.itemID = static_cast<UINT>(row);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = ((r.state & LVIS_SELECTED) ? static_cast<UINT>(ODS_SELECTED) : 0u) |
                            ((focused && (r.state & LVIS_FOCUSED)) ? static_cast<UINT>(ODS_FOCUS) : 0u);
            dis.hwndItem = h;
            dis.hDC = hdc;
            dis.rcItem = RowRect(g, row);
            dis.itemData = static_cast<ULONG_PTR>(r.data);
            if (w->IsChild() && w->parent)
                ::SendMessage(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
            if (!(w = Find(h)))
                return;
        }
    }
    if (g.vbar && g.hbar)
        dc->FillSolidRect(CRect(g.rowArea.right, g.rowArea.bottom, g.client.right, g.client.bottom), GetSysColor(COLOR_BTNFACE));
    ::EndPaint(h, &ps);
}

void ListViewState::OnGeometry(WindowImpl* w)
{
    const DWORD changed = w->style ^ m_lastStyle;
    m_lastStyle = w->style;
    if ((changed & LVS_OWNERDRAWFIXED) && (w->style & LVS_OWNERDRAWFIXED))
        m_measurePending = true;
    if (m_created && (changed & (LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_NOSCROLL))) {
        Relayout(w->hwnd);
        if (Exists(w->hwnd))
            InvalidateAll(w->hwnd);
    }
}

LRESULT ListViewState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    switch (message) {
    case WM_CREATE: {
        CHeaderCtrl::RegisterClass();
        CScrollBar::RegisterClass();
        const DWORD headerStyle = static_cast<DWORD>(WS_CHILD) | ((w->style & LVS_NOSORTHEADER) ? 0u : static_cast<DWORD>(HDS_BUTTONS));
        m_header = ::CreateWindowEx(0, WC_HEADER, nullptr, headerStyle, 0, 0, 0, 0, h, nullptr, nullptr);
        m_vbar = ::CreateWindowEx(0, WC_SCROLLBAR, nullptr, static_cast<DWORD>(WS_CHILD) | static_cast<DWORD>(SBS_VERT), 0, 0, kBar, kBar, h, nullptr, nullptr);
        m_hbar = ::CreateWindowEx(0, WC_SCROLLBAR, nullptr, static_cast<DWORD>(WS_CHILD) | static_cast<DWORD>(SBS_HORZ), 0, 0, kBar, kBar, h, nullptr, nullptr);
        if (!Exists(h))
            return -1;
        if (m_header && w->font)
            ::SendMessage(m_header, WM_SETFONT, reinterpret_cast<WPARAM>(w->font), 0);
        m_created = true;
        m_lastStyle = w->style;
        Relayout(h);
        return 0;
    }
    case WM_SIZE:
        m_measurePending = true;
        Relayout(h);
        return 0;
    case WM_SETFONT:
        DefWindowProcBase(h, message, wParam, lParam);
        if (m_header)
            ::SendMessage(m_header, WM_SETFONT, wParam, lParam);
        if (!Exists(h))
            return 0;
        m_measurePending = true;
        Relayout(h);
        if (Exists(h) && LOWORD(lParam))
            InvalidateAll(h);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(FontOf(w));
    case WM_ERASEBKGND: {
        CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
        if (dc) {
            CRect rc;
            ::GetClientRect(h, &rc);
            dc->FillSolidRect(rc, m_bk);
        }
        return 1;
    }
    case WM_PAINT: Paint(h); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnButtonDown(h, wParam, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_LBUTTONUP: OnButtonUp(h); return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != h)
            m_pressing = false;
        return 0;
    case WM_MOUSEMOVE: return 0;
    case WM_MOUSEWHEEL: {
        m_wheel += static_cast<short>(HIWORD(wParam));
        const int notches = m_wheel / WHEEL_DELTA;
        m_wheel %= WHEEL_DELTA;
        if (notches != 0) {
            const Geometry g = Compute(h);
            if (Exists(h))
                SetView(h, Top(g) - notches * kWheelRows, m_scrollX);
        }
        return 1;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: OnScroll(h, message == WM_VSCROLL, static_cast<UINT>(wParam), lParam); return 0;
    case WM_KEYDOWN: OnKey(h, static_cast<UINT>(wParam)); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        for (int r = 0; r < Count(); ++r) {
            if (m_rows[static_cast<size_t>(r)].state)
                InvalidateRow(h, r);
        }
        return 0;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm && nm->hwndFrom == m_header && m_header)
            return OnHeaderNotify(h, reinterpret_cast<NMHEADER*>(lParam));
        return 0;
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(m_header);
    case LVM_GETITEMCOUNT: return Count();
    case LVM_SETITEMCOUNT: {
        if (!(w->style & LVS_OWNERDATA))
            return TRUE;
        const int n = std::max(0, static_cast<int>(wParam));
        m_rows.resize(static_cast<size_t>(n));
        if (m_focusRow >= n)
            m_focusRow = -1;
        if (m_selMark >= n)
            m_selMark = -1;
        Relayout(h);
        if (Exists(h))
            InvalidateAll(h);
        return TRUE;
    }
    case LVM_INSERTITEM: {
        const auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (!item || item->iItem < 0)
            return -1;
        const int at = std::min(item->iItem, Count());
        Row row;
        if ((item->mask & LVIF_TEXT) && item->pszText)
            row.texts.push_back(CString(item->pszText));
        if (item->mask & LVIF_PARAM)
            row.data = item->lParam;
        m_rows.insert(m_rows.begin() + at, row);
        ShiftAfterInsert(at);
        if (item->mask & LVIF_STATE)
            SetState(h, at, item->state, item->stateMask);
        Relayout(h);
        if (Exists(h))
            InvalidateAll(h);
        return at;
    }
    case LVM_DELETEITEM: {
        const int row = static_cast<int>(wParam);
        if (!ValidRow(row))
            return FALSE;
        m_rows.erase(m_rows.begin() + row);
        ShiftAfterDelete(row);
        Relayout(h);
        if (Exists(h))
            InvalidateAll(h);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        m_rows.clear();
        m_focusRow = m_selMark = -1;
        SetView(h, 0, m_scrollX);
        if (Exists(h)) {
            Relayout(h);
            InvalidateAll(h);
        }
        return TRUE;
    case LVM_SETITEMTEXT:
    case LVM_SETITEM: {
        const auto* item = reinterpret_cast<const LVITEM*>(lParam);
        const int row = message == LVM_SETITEMTEXT ? static_cast<int>(wParam) : (item ? item->iItem : -1);
        if (!item || !ValidRow(row) || item->iSubItem < 0 || item->iSubItem >= std::max(1, ColumnCount()))
            return FALSE;
        Row& r = m_rows[static_cast<size_t>(row)];
        if (message == LVM_SETITEMTEXT || (item->mask & LVIF_TEXT)) {
            if (static_cast<int>(r.texts.size()) <= item->iSubItem)
                r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
            r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? CString(item->pszText) : CString();
        }
        if (message == LVM_SETITEM && item->iSubItem == 0) {
            if (item->mask & LVIF_PARAM)
                r.data = item->lParam;
            if (item->mask & LVIF_STATE)
                SetState(h, row, item->state, item->stateMask);
        }
        InvalidateRow(h, row);
        return TRUE;
    }
    case LVM_GETITEMTEXT:
    case LVM_GETITEM: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        const int row = message == LVM_GETITEMTEXT ? static_cast<int>(wParam) : (item ? item->iItem : -1);
        if (!item || !ValidRow(row) || item->iSubItem < 0)
            return message == LVM_GETITEMTEXT ? 0 : FALSE;
        const Row& r = m_rows[static_cast<size_t>(row)];
        const CString text = item->iSubItem < static_cast<int>(r.texts.size()) ? r.texts[static_cast<size_t>(item->iSubItem)] : CString();
        int copied = 0;
        if (message == LVM_GETITEMTEXT || (item->mask & LVIF_TEXT))
            copied = CopyTextOut(text, item->pszText, item->cchTextMax);
        if (message == LVM_GETITEMTEXT)
            return copied;
        if (item->mask & LVIF_PARAM)
            item->lParam = r.data;
        if (item->mask & LVIF_STATE)
            item->state = r.state & item->stateMask;
        return TRUE;
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEM*>(lParam);
        const int row = static_cast<int>(static_cast<int64_t>(wParam));
        if (!item || (row >= 0 && !ValidRow(row)))
            return FALSE;
        SetState(h, row, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: {
        const int row = static_cast<int>(wParam);
        return ValidRow(row) ? (m_rows[static_cast<size_t>(row)].state & static_cast<UINT>(lParam)) : 0;
    }
    case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(static_cast<int64_t>(wParam));
        const UINT flags = static_cast<UINT>(lParam);
        for (int r = std::max(0, start + 1); r < Count(); ++r) {
            const UINT s = m_rows[static_cast<size_t>(r)].state;
            if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED))
                continue;
            if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED))
                continue;
            return r;
        }
        return -1;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return m_selMark;
    case LVM_SETSELECTIONMARK: {
        const int old = m_selMark;
        m_selMark = static_cast<int>(lParam);
        return old;
    }
    case LVM_GETTOPINDEX: {
        const Geometry g = Compute(h);
        return Top(g);
    }
    case LVM_GETCOUNTPERPAGE: return Compute(h).perPage;
    case LVM_ENSUREVISIBLE: {
        const int row = static_cast<int>(wParam);
        if (!ValidRow(row))
            return FALSE;
        const Geometry g = Compute(h);
        if (!Exists(h))
            return FALSE;
        const int top = Top(g);
        if (row < top) {
            SetView(h, row, m_scrollX);
        } else if (row >= top + g.perPage) {
            const bool partlyShown = RowRect(g, row).top < g.rowArea.bottom;
            if (!(lParam && partlyShown))
                SetView(h, row - g.perPage + 1, m_scrollX);
        }
        return TRUE;
    }
    case LVM_SCROLL: {
        const Geometry g = Compute(h);
        if (!Exists(h))
            return FALSE;
        const int dx = static_cast<int>(static_cast<int64_t>(wParam));
        const int dy = static_cast<int>(lParam);
        // Whole rows only: half a row or more counts as a row.
        const int half = g.rowHeight / 2;
        const int rows = dy >= 0 ? (dy + half) / g.rowHeight : -((-dy + half) / g.rowHeight);
        SetView(h, Top(g) + rows, ScrollX(g) + dx);
        return TRUE;
    }
    case LVM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        return rc && GetItemRect(h, static_cast<int>(wParam), rc, static_cast<UINT>(rc->left)) ? TRUE : FALSE;
    }
    case LVM_GETSUBITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        return rc && GetSubItemRect(h, static_cast<int>(wParam), rc->top, rc, static_cast<UINT>(rc->left)) ? TRUE : FALSE;
    }
    case LVM_GETVIEWRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (!rc)
            return FALSE;
        const Geometry g = Compute(h);
        *rc = CRect(-ScrollX(g), g.rowsTop - Top(g) * g.rowHeight, g.totalWidth - ScrollX(g),
                    g.rowsTop + (Count() - Top(g)) * g.rowHeight);
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        HitTest(h, info, message == LVM_SUBITEMHITTEST);
        return info->iItem;
    }
    case LVM_INSERTCOLUMN: return InsertColumn(h, static_cast<int>(wParam), reinterpret_cast<const LVCOLUMN*>(lParam));
    case LVM_DELETECOLUMN: return DeleteColumn(h, static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_GETCOLUMN: {
        auto* col = reinterpret_cast<LVCOLUMN*>(lParam);
        const int c = static_cast<int>(wParam);
        if (!col || c < 0 || c >= ColumnCount())
            return FALSE;
        HDITEM hi{};
        hi.mask = HDI_WIDTH | HDI_FORMAT;
        if ((col->mask & LVCF_TEXT) && col->pszText) {
            hi.mask |= HDI_TEXT;
            hi.pszText = col->pszText;
            hi.cchTextMax = col->cchTextMax;
        }
        ::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hi));
        if (col->mask & LVCF_WIDTH)
            col->cx = hi.cxy;
        if (col->mask & LVCF_FMT)
            col->fmt = hi.fmt & HDF_JUSTIFYMASK;
        if (col->mask & LVCF_SUBITEM)
            col->iSubItem = c;
        return TRUE;
    }
    case LVM_SETCOLUMN: {
        const auto* col = reinterpret_cast<const LVCOLUMN*>(lParam);
        const int c = static_cast<int>(wParam);
        if (!col || c < 0 || c >= ColumnCount())
            return FALSE;
        HDITEM hi{};
        if (col->mask & LVCF_WIDTH) {
            hi.mask |= HDI_WIDTH;
            hi.cxy = std::max(0, col->cx);
        }
        if (col->mask & LVCF_FMT) {
            hi.mask |= HDI_FORMAT;
            hi.fmt = HDF_STRING | (col->fmt & LVCFMT_JUSTIFYMASK);
        }
        if ((col->mask & LVCF_TEXT) && col->pszText) {
            hi.mask |= HDI_TEXT;
            hi.pszText = col->pszText;
        }
        return ::SendMessage(m_header, HDM_SETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hi));
    }
    case LVM_GETCOLUMNWIDTH: {
        const int c = static_cast<int>(wParam);
        if (c < 0 || c >= ColumnCount())
            return 0;
        HDITEM hi{};
        hi.mask = HDI_WIDTH;
        ::SendMessage(m_header, HDM_GETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hi));
        return hi.cxy;
    }
    case LVM_SETCOLUMNWIDTH: return SetColumnWidth(h, static_cast<int>(wParam), static_cast<int>(static_cast<short>(LOWORD(lParam)))) ? TRUE : FALSE;
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return m_exStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = m_exStyle;
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        InvalidateAll(h);
        return old;
    }
    case LVM_GETBKCOLOR: return m_bk;
    case LVM_SETBKCOLOR: m_bk = static_cast<COLORREF>(lParam); InvalidateAll(h); return TRUE;
    case LVM_GETTEXTCOLOR: return m_text;
    case LVM_SETTEXTCOLOR: m_text = static_cast<COLORREF>(lParam); InvalidateAll(h); return TRUE;
    case LVM_GETTEXTBKCOLOR: return m_textBk;
    case LVM_SETTEXTBKCOLOR: m_textBk = static_cast<COLORREF>(lParam); InvalidateAll(h); return TRUE;
    case LVM_REDRAWITEMS:
        for (int r = std::max(0, static_cast<int>(wParam)); r <= static_cast<int>(lParam) && r < Count(); ++r)
            InvalidateRow(h, r);
        return TRUE;
    case LVM_UPDATE: InvalidateRow(h, static_cast<int>(wParam)); return TRUE;
    default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

}  // namespace

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

void CListCtrl::RegisterClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClassInfo info;
        info.makeState = [] { return std::make_unique<ListViewState>(); };
        info.makeObject = [] { return new CListCtrl; };
        // Double clicks arrive as presses: every click of a fast pair is a click.
        info.dblClicks = false;
        RegisterWindowClass(WC_LISTVIEW, info);
    });
}

namespace {
const bool g_registered = (CListCtrl::RegisterClass(), true);
}  // namespace

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    RegisterClass();
    return CWnd::Create(WC_LISTVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

BOOL CListCtrl::CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    RegisterClass();
    return CWnd::CreateEx(dwExStyle, WC_LISTVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn)
{
    return static_cast<int>(::SendMessage(m_hWnd, LVM_INSERTCOLUMN, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMN col{};
    col.mask = LVCF_TEXT | LVCF_FMT;
    col.pszText = const_cast<LPTSTR>(lpszColumnHeading);
    col.fmt = nFormat;
    if (nWidth != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = nWidth;
    }
    if (nSubItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &col);
}

BOOL CListCtrl::DeleteColumn(int nCol) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol), 0)); }

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETCOLUMN, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

BOOL CListCtrl::SetColumn(int nCol, const LVCOLUMN* pColumn)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETCOLUMN, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

int CListCtrl::GetColumnWidth(int nCol) const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0)); }

BOOL CListCtrl::SetColumnWidth(int nCol, int cx)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(static_cast<WORD>(cx), 0)));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    const HWND h = reinterpret_cast<HWND>(::SendMessage(m_hWnd, LVM_GETHEADER, 0, 0));
    return h ? static_cast<CHeaderCtrl*>(CWnd::FromHandle(h)) : nullptr;
}

int CListCtrl::GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }

BOOL CListCtrl::SetItemCount(int nItems) { return SetItemCountEx(nItems, 0); }

BOOL CListCtrl::SetItemCountEx(int iCount, DWORD dwFlags)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(iCount), dwFlags));
}

int CListCtrl::InsertItem(const LVITEM* pItem)
{
    return static_cast<int>(::SendMessage(m_hWnd, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(pItem)));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPTSTR>(lpszItem);
    return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int nItem) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0)); }

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
{
    LVITEM item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPTSTR>(lpszText);
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEMTEXT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const
{
    LVITEM item{};
    item.iSubItem = nSubItem;
    item.pszText = lpszText;
    item.cchTextMax = nLen;
    return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMTEXT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    std::u16string buf(1024, u'\0');
    const int n = GetItemText(nItem, nSubItem, buf.data(), static_cast<int>(buf.size()));
    buf.resize(static_cast<size_t>(std::max(0, n)));
    return CString(buf);
}

BOOL CListCtrl::SetItem(const LVITEM* pItem)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(pItem)));
}

BOOL CListCtrl::GetItem(LVITEM* pItem) const
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(pItem)));
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    return static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEM item{};
    item.state = nState;
    item.stateMask = nMask;
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(static_cast<int64_t>(nItem)), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    return static_cast<int>(::SendMessage(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(static_cast<int64_t>(nItem)), nFlags));
}

UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0)); }
int CListCtrl::GetSelectionMark() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETSELECTIONMARK, 0, 0)); }
int CListCtrl::SetSelectionMark(int iIndex) { return static_cast<int>(::SendMessage(m_hWnd, LVM_SETSELECTIONMARK, 0, iIndex)); }
int CListCtrl::GetTopIndex() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETTOPINDEX, 0, 0)); }
int CListCtrl::GetCountPerPage() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0)); }

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
}

BOOL CListCtrl::Scroll(CSize size)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SCROLL, static_cast<WPARAM>(static_cast<int64_t>(size.cx)), size.cy));
}

BOOL CListCtrl::RedrawItems(int nFirst, int nLast)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(nFirst), nLast));
}

BOOL CListCtrl::Update(int nItem) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_UPDATE, static_cast<WPARAM>(nItem), 0)); }

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const
{
    if (!lpRect)
        return FALSE;
    lpRect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
}

BOOL CListCtrl::GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const
{
    ref.left = nArea;
    ref.top = iSubItem;
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(iItem), reinterpret_cast<LPARAM>(static_cast<RECT*>(&ref))));
}

BOOL CListCtrl::GetViewRect(LPRECT lpRect) const
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(lpRect)));
}

int CListCtrl::HitTest(LVHITTESTINFO* pHitTestInfo) const
{
    return static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const
{
    LVHITTESTINFO info{};
    info.pt = pt;
    const int item = HitTest(&info);
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

int CListCtrl::SubItemHitTest(LPLVHITTESTINFO pInfo)
{
    return static_cast<int>(::SendMessage(m_hWnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
}

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(::SendMessage(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)); }
DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    return static_cast<DWORD>(::SendMessage(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwNewStyle));
}
COLORREF CListCtrl::GetBkColor() const { return static_cast<COLORREF>(::SendMessage(m_hWnd, LVM_GETBKCOLOR, 0, 0)); }
BOOL CListCtrl::SetBkColor(COLORREF cr) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETBKCOLOR, 0, cr)); }
COLORREF CListCtrl::GetTextColor() const { return static_cast<COLORREF>(::SendMessage(m_hWnd, LVM_GETTEXTCOLOR, 0, 0)); }
BOOL CListCtrl::SetTextColor(COLORREF cr) { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_SETTEXTCOLOR, 0, cr)); }

void CListCtrl::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (pResult)
            *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}
