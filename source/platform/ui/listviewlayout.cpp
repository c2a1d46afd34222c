// Report lists: where rows, columns and scroll bars go, the view's scrolling and hit testing.
#include "platform/ui/listview_p.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx::listview {

// The header control is the only record of the columns, so a list without one has zero columns and
// Compute lays out no column rectangles.
int ListViewState::ColumnCount() const
{
    return m_header ? static_cast<int>(::SendMessage(m_header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

// Gives the pixel height of one row: the font height plus kExtraRowHeight (at least 1), so a
// 13-pixel font gives 17. An owner-drawn list asks its parent once through WM_MEASUREITEM, caches
// the answer in m_rowHeight, and falls back to the default when the answer is 0.
int ListViewState::RowHeight(HWND h)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 1;
    const int def = std::max(1, GetFontMetrics(FontOf(w)).height + kExtraRowHeight);
    if (!OwnerDrawn(w))
        return def;
    if (m_measurePending) {
        // Cleared before the message goes out, so a re-entrant call from the parent's handler does
        // not ask a second time.
        m_measurePending = false;
        MEASUREITEMSTRUCT mis{};
        mis.CtlType = ODT_LISTVIEW;
        mis.CtlID = w->id;
        mis.itemHeight = static_cast<UINT>(def);
        if (w->IsChild() && w->parent)
            ::SendMessage(w->parent, WM_MEASUREITEM, w->id, reinterpret_cast<LPARAM>(&mis));
        // The parent's handler may destroy the list; then no member is touched and the default is
        // returned.
        if (!Exists(h))
            return def;
        m_rowHeight = mis.itemHeight > 0 ? static_cast<int>(mis.itemHeight) : def;
    }
    return m_rowHeight > 0 ? m_rowHeight : def;
}

// Builds a fresh Geometry each call and keeps no state of its own beyond what RowHeight caches.
// The header's HDM_LAYOUT answer fixes where rows start. Each column's left edge is the running
// sum of the widths before it, in content coordinates that ignore horizontal scrolling.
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
    // RowHeight may send WM_MEASUREITEM, after which the window may be gone.
    if (!Exists(h))
        return g;
    const int columns = ColumnCount();
    g.colLeft.reserve(static_cast<size_t>(std::max(0, columns)));
    g.colWidth.reserve(static_cast<size_t>(std::max(0, columns)));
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
    // Widened so that a huge row count times the row height cannot overflow int.
    const long long contentHeight = static_cast<long long>(Count()) * g.rowHeight;
    // Two passes, because a horizontal bar takes kBar of height and may then call for a vertical
    // bar, which takes kBar of width. Example: client 200x100, rows start at 20, row height 17, 4
    // rows, columns 250 wide: 68 fits in 80, so there is no vertical bar; 250 > 200 gives a
    // horizontal bar; 68 > 63 then adds the vertical one.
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
    // Only whole rows count toward a page. Continuing the example: the row area is 183 wide and 63
    // high, so perPage is 3, maxTop is 1 and maxScrollX is 67.
    g.perPage = std::max(1, g.rowArea.Height() / g.rowHeight);
    g.maxTop = std::max(0, Count() - g.perPage);
    g.maxScrollX = std::max(0, g.totalWidth - g.rowArea.Width());
    return g;
}

// Rows above the view get negative offsets and land above rowsTop. Example: rowsTop 20, top row 5,
// height 17; row 7 starts at 20 + 2 * 17 = 54. The rectangle spans all columns, shifted left by
// the horizontal scroll.
CRect ListViewState::RowRect(const Geometry& g, int row) const
{
    const int top = g.rowsTop + (row - Top(g)) * g.rowHeight;
    const int x = ScrollX(g);
    return CRect(-x, top, g.totalWidth - x, top + g.rowHeight);
}

// col must be a valid index into g's column vectors; it is not checked here.
CRect ListViewState::ColumnRect(const Geometry& g, int row, int col) const
{
    const CRect r = RowRect(g, row);
    const int left = g.colLeft[static_cast<size_t>(col)] - ScrollX(g);
    return CRect(left, r.top, left + g.colWidth[static_cast<size_t>(col)], r.bottom);
}

// Brings the child windows in line with g and does nothing before m_created is set. The header
// sits at -scrollX so it scrolls sideways with the rows. Moves, scroll info and show or hide calls
// go out only when something differs from what was last sent.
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
    // last holds the SCROLLINFO last sent to that bar, so an unchanged range, page and position
    // sends nothing.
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
    // The vertical bar stops above the horizontal one; Paint fills the corner square between them.
    const int barBottom = g.client.bottom - (g.hbar ? kBar : 0);
    // Range 0..Count-1 with page perPage makes the largest position Count - perPage, which is
    // g.maxTop. The horizontal bar's range 0..totalWidth-1 with page rowArea width likewise ends
    // at maxScrollX.
    place(m_vbar, g.vbar, CRect(g.client.right - kBar, 0, g.client.right, barBottom), m_vInfo, Count() - 1, g.perPage,
          Top(g));
    place(m_hbar, g.hbar, CRect(0, g.client.bottom - kBar, g.client.right - (g.vbar ? kBar : 0), g.client.bottom),
          m_hInfo, g.totalWidth - 1, g.rowArea.Width(), x);
    // SameLayout ignores the scroll position, so a pure scroll repaints through SetView instead of
    // here.
    if (!m_appliedValid || !g.SameLayout(m_applied))
        InvalidateAll(h);
    m_applied = g;
    m_appliedValid = true;
}

// Skipped while redraw is off. When rows or sizes change so that the stored view falls outside the
// new limits, SetView clamps it and tells the parent of the scroll.
void ListViewState::Relayout(HWND h)
{
    if (m_noRedraw)
        return;
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    Apply(h, g);
    if (m_top != Top(g) || m_scrollX != ScrollX(g))
        SetView(h, m_top, m_scrollX);
}

// Clamps the requested view to the geometry's limits. An unchanged view only re-applies the
// layout. Otherwise the parent gets LVN_BEGINSCROLL and then LVN_ENDSCROLL with the same offsets
// in pixels: moving the top from row 3 to row 7 at 17 pixels a row gives dy = 68.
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
    // The parent's handler for LVN_BEGINSCROLL may have destroyed the list.
    if (!Exists(h))
        return;
    m_top = top;
    m_scrollX = scrollX;
    Apply(h, g);
    InvalidateAll(h);
    Notify(h, &nm.hdr, LVN_ENDSCROLL);
}

// When the client rect cannot be read the row is assumed visible. Example: client height 100, row
// height 17 gives span 6; with m_top 10 and 12 rows, lowestTop is 6 and rows 0 to 16 pass.
bool ListViewState::RowMayBeShown(HWND h, int row)
{
    CRect client;
    if (!::GetClientRect(h, &client))
        return true;
    // No page shows more rows than this, its top lies between where the last page starts and
    // m_top, and the rows above it reach at most a client height up under the header.
    const int span = client.Height() / RowHeight(h) + 1;
    const int lowestTop = std::max(0, std::min(m_top, Count() - span));
    return row >= lowestTop - span && row <= m_top + span;
}

void ListViewState::InvalidateRow(HWND h, int row)
{
    // A long run changes rows far out of sight: they are not worth a layout each.
    if (m_noRedraw || !ValidRow(row) || !RowMayBeShown(h, row))
        return;
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    // The rectangle starts at x 0 and reaches at least the client's right edge, so the part of the
    // row past the last column, or scrolled off to the left, is erased too.
    CRect rc = RowRect(g, row);
    rc.left = 0;
    rc.right = std::max(rc.right, g.client.right);
    ::InvalidateRect(h, &rc, TRUE);
}

// Fills in the header fields and sends WM_NOTIFY to the parent; a window that is not a child, or
// has no parent, gets 0 back and nothing is sent.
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

// Points outside the row area only get position flags and item -1; the header counts as above.
// Inside it, the row comes from the y offset: rowsTop 20, row height 17, top row 2 and y 60 give
// row 2 + 40 / 17 = 4.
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
        if (x >= g.colLeft[static_cast<size_t>(c)] &&
            x < g.colLeft[static_cast<size_t>(c)] + g.colWidth[static_cast<size_t>(c)]) {
            col = c;
            break;
        }
    }
    // Past the last row, or right of the last column, the hit is LVHT_NOWHERE.
    if (!ValidRow(row) || col < 0) {
        info->flags = LVHT_NOWHERE;
        return;
    }
    const bool fullRow = (m_exStyle & LVS_EX_FULLROWSELECT) || OwnerDrawn(w);
    // Without full-row select or owner drawing, only the first column is part of the item when
    // sub-items are not asked for.
    if (!subItems && col != 0 && !fullRow) {
        info->flags = LVHT_NOWHERE;
        return;
    }
    info->flags = LVHT_ONITEMLABEL;
    info->iItem = row;
    info->iSubItem = subItems ? col : 0;
}

// Rectangles are in client coordinates and may lie outside the client for rows scrolled out of
// sight. There are no icons, so LVIR_ICON has zero width at the left of column 0; the label and
// select bounds are column 0, or the whole row when there are no columns.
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
        case LVIR_SELECTBOUNDS: *rc = g.Columns() ? ColumnRect(g, row, 0) : RowRect(g, row); return true;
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
    // As for items, column 0's bounds cover the whole row, not just the first column.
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

}  // namespace vx::listview
