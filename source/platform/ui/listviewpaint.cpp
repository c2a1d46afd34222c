// Report lists: painting the rows.
#include "platform/ui/listview_p.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx::listview {

// Only selected rows get a background, shown when the list has focus or LVS_SHOWSELALWAYS is set;
// other rows rely on the erase that InvalidateRect requests. Each column's text takes its
// alignment from the header's format, inset by kTextInset on both sides.
void ListViewState::PaintRowText(WindowImpl* w, CDC& dc, const Geometry& g, int row, bool focused)
{
    const Row& r = m_rows[static_cast<size_t>(row)];
    const bool selected = (r.state & LVIS_SELECTED) && (focused || (w->style & LVS_SHOWSELALWAYS));
    const CRect bounds = RowRect(g, row);
    if (selected)
        dc.FillSolidRect(bounds, focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
    dc.SetTextColor(selected && focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : m_text);
    for (int c = 0; c < g.Columns(); ++c) {
        // A row with fewer texts than columns leaves the remaining columns empty.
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

// Relayout runs first so scroll limits and bars are current. It may notify the parent, so the
// window is looked up again.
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
    // Only rows crossing the update rectangle are drawn, clipped at the row area's bottom.
    // Example: rowsTop 20, row height 17, top row 0, update rows 0 to 100, row area bottom 83:
    // rows 0 to (82 - 20) / 17 = 3.
    const int first = top + std::max(0, static_cast<int>(paint.top) - g.rowsTop) / g.rowHeight;
    const int last =
        std::min(top +
                     (std::min(static_cast<int>(paint.bottom), static_cast<int>(g.rowArea.bottom)) - 1 - g.rowsTop) /
                         g.rowHeight,
                 Count() - 1);
    if (!OwnerDrawn(w)) {
        HGDIOBJ oldFont = ::SelectObject(hdc, FontOf(w));
        dc->SetBkMode(TRANSPARENT);
        for (int row = first; row <= last; ++row)
            PaintRowText(w, *dc, g, row, focused);
        ::SelectObject(hdc, oldFont);
    } else {
        // Count is checked again because a WM_DRAWITEM handler may change the rows.
        for (int row = first; row <= last && row < Count(); ++row) {
            const Row& r = m_rows[static_cast<size_t>(row)];
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_LISTVIEW;
            dis.CtlID = w->id;
            dis.itemID = static_cast<UINT>(row);
            dis.itemAction = ODA_DRAWENTIRE;
            // ODS_FOCUS is reported only while the list itself has keyboard focus.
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
        dc->FillSolidRect(CRect(g.rowArea.right, g.rowArea.bottom, g.client.right, g.client.bottom),
                          GetSysColor(COLOR_BTNFACE));
    ::EndPaint(h, &ps);
}

}  // namespace vx::listview
