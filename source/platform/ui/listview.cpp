// Report lists: items, selection, input, columns and the messages of the emulated "SysListView32" class.
#include "platform/ui/listview_p.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx::listview {

// Applies the masked state bits to one row, or to every row when row is negative. It keeps a
// single-selection list to at most one selected row, and keeps m_focusRow naming the row that
// carries the focused bit. Only rows whose bits actually change, plus the previously focused row,
// are invalidated.
void ListViewState::SetState(HWND h, int row, UINT state, UINT mask)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    // A negative row means all rows, handled by one recursive call per row so the single-select
    // and focus rules still run row by row. Selecting all in an LVS_SINGLESEL list therefore
    // leaves only the last row selected, and focusing all leaves the focus on the last row.
    if (row < 0) {
        for (int r = 0; r < Count(); ++r)
            SetState(h, r, state, mask);
        return;
    }
    if (!ValidRow(row))
        return;
    // Every other bit in the caller's mask is dropped, so only the selected and focused bits can
    // ever be stored; a mask of 0xFF behaves like LVIS_SELECTED | LVIS_FOCUSED.
    mask &= LVIS_SELECTED | LVIS_FOCUSED;
    // Selecting a row in a single-selection list first clears the selected bit from every other
    // row, so the rule holds before the new bit is set.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (w->style & LVS_SINGLESEL)) {
        for (int r = 0; r < Count(); ++r) {
            if (r != row && (m_rows[static_cast<size_t>(r)].state & LVIS_SELECTED)) {
                m_rows[static_cast<size_t>(r)].state &= ~static_cast<UINT>(LVIS_SELECTED);
                InvalidateRow(h, r);
            }
        }
    }
    // Moving the focus clears the bit on the old focus row before m_focusRow is switched, so at
    // most one row shows as focused.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED) && m_focusRow != row) {
        const int old = m_focusRow;
        if (ValidRow(old))
            m_rows[static_cast<size_t>(old)].state &= ~static_cast<UINT>(LVIS_FOCUSED);
        m_focusRow = row;
        InvalidateRow(h, old);
    }
    UINT& s = m_rows[static_cast<size_t>(row)].state;
    // The new bits keep everything outside the mask and take the masked bits from state. Clearing
    // focus from the focused row also forgets m_focusRow, so afterwards no row counts as focused.
    const UINT now = (s & ~mask) | (state & mask);
    if ((mask & LVIS_FOCUSED) && !(state & LVIS_FOCUSED) && m_focusRow == row)
        m_focusRow = -1;
    // Only a real change is stored and repainted, so repeating a call with the same state causes
    // no redraw.
    if (now != s) {
        s = now;
        InvalidateRow(h, row);
    }
}

// Clears the selection from every row except row, then selects row if it is valid; passing -1
// clears every selection. The focus is not touched.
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

// Gives a valid row the focus bit and always makes row the selection mark, so an invalid row such
// as -1 clears the mark but leaves the focus where it was.
void ListViewState::SetFocusRow(HWND h, int row)
{
    if (ValidRow(row))
        SetState(h, row, LVIS_FOCUSED, LVIS_FOCUSED);
    m_selMark = row;
}

// Keeps the focus row and the selection mark on the same items after a row is inserted at at. For
// example, a focus of 3 becomes 4 after an insert at 2 but stays 3 after an insert at 4.
void ListViewState::ShiftAfterInsert(int at)
{
    if (m_focusRow >= at)
        ++m_focusRow;
    if (m_selMark >= at)
        ++m_selMark;
}

// After the row at at is removed, an index that pointed at it becomes -1 and higher indexes move
// down one. For example, a mark of 5 becomes 4 after deleting row 2.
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

// Handles a left press or double click. It takes the keyboard focus, hit-tests the row under pt,
// updates selection and focus, then records the press for OnButtonUp and captures the mouse so the
// release comes back here.
void ListViewState::OnButtonDown(HWND h, WPARAM keys, CPoint pt)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    // SetFocus can send focus messages that run other code, so the window is checked again before
    // its state is used.
    if (::GetFocus() != h)
        ::SetFocus(h);
    if (!Exists(h))
        return;
    LVHITTESTINFO hit{};
    hit.pt = pt;
    HitTest(h, &hit, false);
    if (hit.iItem >= 0) {
        // A Ctrl-click in a multi-selection list toggles only the clicked row; any other click
        // selects that row alone. Either way the clicked row takes the focus and becomes the
        // selection mark.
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
    // A second hit test that includes sub-items also finds the column. Its item and sub-item are
    // what NM_CLICK reports later.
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

// Acts only on a press that OnButtonDown recorded. It releases the capture if this window still
// holds it, then sends NM_CLICK with the item, sub-item, point and keys taken at the press, not at
// the release.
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

// Arrow, page, Home and End keys move the focus and a single selection; any other key returns with
// no effect. The move starts from the focus row or, when there is none, from the top visible row.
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
    // Count() is at least one here, so the clamp range is valid. For example, with 50 rows,
    // perPage 10 and focus 45, VK_NEXT gives 55, which clamps to 49.
    to = std::clamp(to, 0, Count() - 1);
    SelectOnly(h, to);
    SetFocusRow(h, to);
    if (!Exists(h))
        return;
    // Geometry is computed again after the selection change. The view then scrolls only as far as
    // needed: a row above the top becomes the top, and one past the page becomes the last full
    // row. For example, with top 10 and perPage 10, moving to row 25 sets the top to 16.
    const Geometry now = Compute(h);
    if (to < Top(now))
        SetView(h, to, m_scrollX);
    else if (to >= Top(now) + now.perPage)
        SetView(h, to - now.perPage + 1, m_scrollX);
}

// The low word of code is the scroll request and the high word is a 16-bit thumb position.
// Vertical scrolling counts rows and horizontal scrolling counts pixels, and each direction keeps
// the other one's current offset.
void ListViewState::OnScroll(HWND h, bool vertical, UINT code, LPARAM bar)
{
    const Geometry g = Compute(h);
    if (!Exists(h))
        return;
    // The 16-bit position of the message is not enough for long lists: ask the bar.
    auto trackPos = [&](int fallback) {
        // The track position is asked only of the list's own bars. A null or foreign handle, or a
        // failed SBM_GETSCROLLINFO, falls back to the 16-bit value.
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
    // The high word is read as unsigned, giving 0 to 65535.
    const int pos16 = static_cast<int>(static_cast<WORD>(code >> 16));
    const UINT sb = code & 0xFFFF;
    if (vertical) {
        // Vertical steps: a line is one row, a page is perPage rows, and the bottom is g.maxTop.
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
        // Horizontal steps: a line is kHScrollLine pixels, a page is the width of the row area,
        // and the right end is g.maxScrollX.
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

// Turns the LVCOLUMN into a header item and lets the header choose the final index. Each row that
// already has a text at that index gets an empty text inserted, so existing sub-item texts stay in
// their columns. For example, texts a, b, c after an insert at 1 become a, empty, b, c.
int ListViewState::InsertColumn(HWND h, int at, const LVCOLUMN* col)
{
    if (!col || at < 0 || !m_header)
        return -1;
    HDITEM hi{};
    hi.mask = HDI_FORMAT | HDI_WIDTH;
    hi.fmt = HDF_STRING;
    // Only right and center justification map across; any other value becomes HDF_LEFT. Without
    // LVCF_FMT no justification flag is set.
    if (col->mask & LVCF_FMT) {
        switch (col->fmt & LVCFMT_JUSTIFYMASK) {
            case LVCFMT_RIGHT: hi.fmt |= HDF_RIGHT; break;
            case LVCFMT_CENTER: hi.fmt |= HDF_CENTER; break;
            default: hi.fmt |= HDF_LEFT; break;
        }
    }
    // A missing or negative width becomes 0.
    hi.cxy = (col->mask & LVCF_WIDTH) ? std::max(0, col->cx) : 0;
    if ((col->mask & LVCF_TEXT) && col->pszText) {
        hi.mask |= HDI_TEXT;
        hi.pszText = col->pszText;
    }
    const int index = static_cast<int>(
        ::SendMessage(m_header, HDM_INSERTITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hi)));
    // Returns -1 if the header rejected the item or if the list window is gone after the send.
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

// Removes the header item, then erases that column's text from every row that has one, so the
// texts of later columns shift left by one.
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

// Measures the widest text in column col across all rows with the list's font. With withHeader
// set, it also measures the header caption in the header's font, or the list's font if the header
// has none. The result adds kAutoSizeMargin, so an empty column gives just the margin.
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
        // The caption is read into a buffer of 260 characters, so only what fits there is
        // measured.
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

// LVSCW_AUTOSIZE measures the rows only, and LVSCW_AUTOSIZE_USEHEADER includes the caption. Other
// widths are clamped to at least 0. No relayout happens here; OnHeaderNotify relayouts when it
// receives HDN_ITEMCHANGED.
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

// ANSI and wide notification codes are handled alike. A changed item relayouts and repaints the
// list, and a double click on a divider autosizes that column including its caption. A click on an
// item goes to the parent as LVN_COLUMNCLICK, with the column in iSubItem and iItem set to -1.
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
        case HDN_DIVIDERDBLCLICKW: SetColumnWidth(h, nm->iItem, LVSCW_AUTOSIZE_USEHEADER); return 0;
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

void ListViewState::OnGeometry(WindowImpl* w)
{
    // XOR finds the style bits that flipped since the last call. Turning owner draw on marks row
    // measurement as pending. Changes to owner draw, the header or scrolling relayout the list
    // only once WM_CREATE has set m_created.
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

// The list's window procedure. Messages it does not handle go to DefWindowProcBase.
LRESULT ListViewState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    switch (message) {
        // Registers the header and scroll bar classes so the children can be created. The header
        // is clickable unless LVS_NOSORTHEADER is set, and the bars start without WS_VISIBLE.
        // Returning -1 when the list is gone fails the creation. m_created and m_lastStyle are set
        // only after the children exist.
        case WM_CREATE: {
            CHeaderCtrl::RegisterClass();
            CScrollBar::RegisterClass();
            const DWORD headerStyle =
                static_cast<DWORD>(WS_CHILD) | ((w->style & LVS_NOSORTHEADER) ? 0u : static_cast<DWORD>(HDS_BUTTONS));
            m_header = ::CreateWindowEx(0, WC_HEADER, nullptr, headerStyle, 0, 0, 0, 0, h, nullptr, nullptr);
            m_vbar =
                ::CreateWindowEx(0, WC_SCROLLBAR, nullptr, static_cast<DWORD>(WS_CHILD) | static_cast<DWORD>(SBS_VERT),
                                 0, 0, kBar, kBar, h, nullptr, nullptr);
            m_hbar =
                ::CreateWindowEx(0, WC_SCROLLBAR, nullptr, static_cast<DWORD>(WS_CHILD) | static_cast<DWORD>(SBS_HORZ),
                                 0, 0, kBar, kBar, h, nullptr, nullptr);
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
            // A resize marks row measurement as pending and relayouts.
            m_measurePending = true;
            Relayout(h);
            return 0;
        case WM_SETREDRAW:
            // A wParam of 0 stops redrawing. Any other value resumes it and relayouts and repaints
            // once, so changes made meanwhile appear.
            m_noRedraw = wParam == 0;
            if (!m_noRedraw) {
                Relayout(h);
                if (Exists(h))
                    InvalidateAll(h);
            }
            return 0;
        case WM_SETFONT:
            // The base handler stores the font first, then the header gets the same font. The list
            // repaints only when LOWORD(lParam) asks for a redraw.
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
            // Fills the whole client area with m_bk and returns 1, so the erase counts as done.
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
        // A double click is treated as a new press, so it produces the same selection change and a
        // later NM_CLICK.
        case WM_LBUTTONDBLCLK: OnButtonDown(h, wParam, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;
        case WM_LBUTTONUP: OnButtonUp(h); return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the press, so a later button-up sends no
            // NM_CLICK.
            if (reinterpret_cast<HWND>(lParam) != h)
                m_pressing = false;
            return 0;
        case WM_MOUSEMOVE: return 0;
        case WM_MOUSEWHEEL: {
            // Wheel deltas add up in m_wheel until a whole notch is reached, and the signed
            // remainder is kept. For example, two deltas of 60 give one notch on the second,
            // moving the top up by kWheelRows; -150 gives -1 notch with -30 left over.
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
        // Asks the dialog manager to pass arrow keys and characters to the list, so OnKey still
        // gets them inside a dialog.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Only rows carrying a state bit are repainted when the focus changes.
            for (int r = 0; r < Count(); ++r) {
                if (m_rows[static_cast<size_t>(r)].state)
                    InvalidateRow(h, r);
            }
            return 0;
        case WM_NOTIFY: {
            auto* nm = reinterpret_cast<NMHDR*>(lParam);
            // Only notifications from the list's own header are processed; all others return 0.
            if (nm && nm->hwndFrom == m_header && m_header)
                return OnHeaderNotify(h, reinterpret_cast<NMHEADER*>(lParam));
            return 0;
        }
        case LVM_GETHEADER: return reinterpret_cast<LRESULT>(m_header);
        case LVM_GETITEMCOUNT: return Count();
        case LVM_SETITEMCOUNT: {
            // Only owner-data lists change their row count; others return TRUE unchanged. New rows
            // are default-constructed, and a focus row or mark past the new end is reset to -1.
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
            // An index past the end appends the row; with 3 rows, an iItem of 10 inserts at 3. The
            // state is applied only after the insert and the index shift, so SetState sees final
            // indexes. The return value is the index actually used.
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
        // Removing every row resets the focus and the mark and scrolls back to the first row,
        // keeping the horizontal offset.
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
            // LVM_SETITEMTEXT takes the row from wParam, and LVM_SETITEM takes it from iItem. The
            // sub-item must be below the column count, or 0 when there are no columns.
            const int row = message == LVM_SETITEMTEXT ? static_cast<int>(wParam) : (item ? item->iItem : -1);
            if (!item || !ValidRow(row) || item->iSubItem < 0 || item->iSubItem >= std::max(1, ColumnCount()))
                return FALSE;
            Row& r = m_rows[static_cast<size_t>(row)];
            if (message == LVM_SETITEMTEXT || (item->mask & LVIF_TEXT)) {
                // The texts grow to reach the sub-item, and a null pszText stores an empty text.
                // Param and state are set only by LVM_SETITEM on sub-item 0.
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
            // A sub-item past the stored texts reads as empty. LVM_GETITEMTEXT returns the count
            // from CopyTextOut, LVM_GETITEM returns TRUE, and the state is returned masked by
            // stateMask.
            const CString text = item->iSubItem < static_cast<int>(r.texts.size())
                ? r.texts[static_cast<size_t>(item->iSubItem)]
                : CString();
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
            // wParam is read as signed so that -1 reaches SetState as "all rows".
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
            // The search starts after start, so -1 starts at row 0. Only the selected and focused
            // flags filter, and it only searches forward. With rows 4 and 6 selected, a start of 2
            // with LVNI_SELECTED returns 4.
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
            return std::count_if(m_rows.begin(), m_rows.end(),
                                 [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
        case LVM_GETSELECTIONMARK: return m_selMark;
        case LVM_SETSELECTIONMARK: {
            const int old = m_selMark;
            // The new mark is stored without a range check, and the previous mark is returned.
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
            // A row above the top becomes the top, and a row below the page becomes the last full
            // row. A non-zero lParam leaves a partly shown row where it is.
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
            // dy is in pixels and is rounded to the nearest row, the same in both directions. With
            // rowHeight 20, a dy of 30 gives 2 rows, 9 gives 0 and -30 gives -2. dx is added in
            // pixels.
            const int rows = dy >= 0 ? (dy + half) / g.rowHeight : -((-dy + half) / g.rowHeight);
            SetView(h, Top(g) + rows, ScrollX(g) + dx);
            return TRUE;
        }
        case LVM_GETITEMRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            // On input, the RECT's left member carries the requested part code, and for sub-items
            // its top member carries the sub-item index. Both are overwritten with the result.
            return rc && GetItemRect(h, static_cast<int>(wParam), rc, static_cast<UINT>(rc->left)) ? TRUE : FALSE;
        }
        case LVM_GETSUBITEMRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            return rc && GetSubItemRect(h, static_cast<int>(wParam), rc->top, rc, static_cast<UINT>(rc->left)) ? TRUE
                                                                                                               : FALSE;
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
            // HitTest fills info, and the item it finds, or -1, is returned.
            HitTest(h, info, message == LVM_SUBITEMHITTEST);
            return info->iItem;
        }
        case LVM_INSERTCOLUMN:
            return InsertColumn(h, static_cast<int>(wParam), reinterpret_cast<const LVCOLUMN*>(lParam));
        case LVM_DELETECOLUMN: return DeleteColumn(h, static_cast<int>(wParam)) ? TRUE : FALSE;
        case LVM_GETCOLUMN: {
            auto* col = reinterpret_cast<LVCOLUMN*>(lParam);
            const int c = static_cast<int>(wParam);
            if (!col || c < 0 || c >= ColumnCount())
                return FALSE;
            HDITEM hi{};
            hi.mask = HDI_WIDTH | HDI_FORMAT;
            // The text is copied straight into the caller's buffer by the header. The format is
            // reduced to its justification bits.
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
            // Only the fields the caller asked for are sent to the header, and its result is
            // returned.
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
        case LVM_SETCOLUMNWIDTH:
            // The width is the low word read as signed 16-bit, so negative codes such as
            // LVSCW_AUTOSIZE keep their values; a low word of 0xFFFF becomes -1.
            return SetColumnWidth(h, static_cast<int>(wParam), static_cast<int>(static_cast<short>(LOWORD(lParam))))
                ? TRUE
                : FALSE;
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return m_exStyle;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = m_exStyle;
            // wParam is the mask of bits to change, and 0 means all bits. A mask of 0x4 with
            // lParam 0 clears only bit 0x4. The old styles are returned.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
            InvalidateAll(h);
            return old;
        }
        case LVM_GETBKCOLOR: return m_bk;
        case LVM_SETBKCOLOR:
            // Each colour setter stores its value and repaints the whole list.
            m_bk = static_cast<COLORREF>(lParam);
            InvalidateAll(h);
            return TRUE;
        case LVM_GETTEXTCOLOR: return m_text;
        case LVM_SETTEXTCOLOR:
            m_text = static_cast<COLORREF>(lParam);
            InvalidateAll(h);
            return TRUE;
        case LVM_GETTEXTBKCOLOR: return m_textBk;
        case LVM_SETTEXTBKCOLOR:
            m_textBk = static_cast<COLORREF>(lParam);
            InvalidateAll(h);
            return TRUE;
        case LVM_REDRAWITEMS:
            // Invalidates rows wParam through lParam inclusive, clipped to the rows that exist.
            for (int r = std::max(0, static_cast<int>(wParam)); r <= static_cast<int>(lParam) && r < Count(); ++r)
                InvalidateRow(h, r);
            return TRUE;
        case LVM_UPDATE: InvalidateRow(h, static_cast<int>(wParam)); return TRUE;
        default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

}  // namespace vx::listview
