// The tab strip: the emulated "SysTabControl32" class and CTabCtrl.
#include "platform/ui/tabctrl.h"

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// One tab's data. An image of -1 means none, and param is handed to owner-draw as itemData.
struct TabItem {
    CString text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

// The fields a caller's record names by its mask, for an insert and a set alike.
void TakeItemFields(TabItem& t, const TCITEM& item)
{
    // A TCIF_TEXT record with a null pszText leaves the stored text unchanged instead of clearing
    // it.
    if ((item.mask & TCIF_TEXT) && item.pszText)
        t.text = item.pszText;
    if (item.mask & TCIF_IMAGE)
        t.image = item.iImage;
    if (item.mask & TCIF_PARAM)
        t.param = item.lParam;
}

class TabState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HFONT Font(WindowImpl* w) const { return w->font ? w->font : DefaultGuiFont(); }
    // A non-zero cy from TCM_SETITEMSIZE overrides the measured height. Otherwise, for example,
    // font height 13 and padding cy 3 give 13 + 6 + 2 = 21.
    int RowHeight(WindowImpl* w) const
    {
        if (m_itemSize.cy > 0)
            return m_itemSize.cy;
        return GetFontMetrics(Font(w)).height + 2 * m_padding.cy + 2;
    }
    // Walks tabs 0..i adding up widths, so each call measures i + 1 texts; an index past the end
    // yields an empty rectangle. Example with padding cx 6: texts 40 and 30 pixels wide give
    // widths 58 and 48, so tab 0 spans x 2..60 and tab 1 spans x 60..108, both from top 2.
    CRect ItemRect(WindowImpl* w, int i) const
    {
        int left = 2;
        // A fixed width applies only when TCS_FIXEDWIDTH is set and TCM_SETITEMSIZE gave a
        // positive cx.
        const int fixed = (w->style & TCS_FIXEDWIDTH) && m_itemSize.cx > 0 ? m_itemSize.cx : 0;
        for (int k = 0; k <= i && k < static_cast<int>(m_items.size()); ++k) {
            const int width =
                fixed ? fixed : TextWidth(Font(w), m_items[static_cast<size_t>(k)].text.str()) + 2 * m_padding.cx + 6;
            if (k == i)
                return CRect(left, 2, left + width, 2 + RowHeight(w));
            left += width;
        }
        return CRect();
    }
    // Tabs sit side by side without overlap, so the first hit is the only one. Points between or
    // below tabs return -1.
    int HitTest(WindowImpl* w, CPoint pt) const
    {
        for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
            if (ItemRect(w, i).PtInRect(pt))
                return i;
        return -1;
    }
    void Repaint(WindowImpl* w) { InvalidateClient(w, true); }
    // Returns the parent's answer. With no parent it returns 0, which lets a TCN_SELCHANGING
    // proceed.
    LRESULT Notify(WindowImpl* w, UINT code)
    {
        if (!w->parent)
            return 0;
        NMHDR nm{w->hwnd, w->id, code};
        return ::SendMessage(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(&nm));
    }
    void Paint(WindowImpl* w, HDC hdc);

    std::vector<TabItem> m_items;
    // -1 means no tab is selected.
    int m_cur = -1;
    // -1 means the focus follows the selection: TCM_GETCURFOCUS then reports m_cur.
    int m_focus = -1;
    CSize m_padding = CSize(6, 3);
    // Zero in either part means that dimension was never set, and the measured size is used.
    CSize m_itemSize = CSize(0, 0);
};

LRESULT TabState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    // Taken before the switch. Insert and delete compare against it before they change m_items.
    const int count = static_cast<int>(m_items.size());
    switch (message) {
        case TCM_GETITEMCOUNT: return count;
        case TCM_INSERTITEM: {
            auto* item = reinterpret_cast<TCITEM*>(lParam);
            if (!item)
                return -1;
            // A negative index fails, and one past the end appends. Example: with 3 tabs,
            // inserting at 10 puts the tab at 3 and returns 3.
            int at = static_cast<int>(wParam);
            if (at < 0)
                return -1;
            at = std::min(at, count);
            TabItem t;
            TakeItemFields(t, *item);
            m_items.insert(m_items.begin() + at, t);
            // The first tab inserted becomes selected. Inserting at or before the selected tab
            // shifts m_cur so the same tab stays selected: with m_cur 1, inserting at 1 gives
            // m_cur 2.
            if (m_cur < 0)
                m_cur = 0;
            else if (at <= m_cur)
                ++m_cur;
            Repaint(w);
            return at;
        }
        case TCM_DELETEITEM: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= count)
                return FALSE;
            m_items.erase(m_items.begin() + i);
            // Removing the selected tab leaves no selection; later tabs move down one. m_focus is
            // not shifted and is only cleared once it points past the end.
            if (m_cur == i)
                m_cur = -1;
            else if (m_cur > i)
                --m_cur;
            if (m_focus >= static_cast<int>(m_items.size()))
                m_focus = -1;
            Repaint(w);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            m_items.clear();
            m_cur = m_focus = -1;
            Repaint(w);
            return TRUE;
        case TCM_GETITEM:
        case TCM_SETITEM: {
            const int i = static_cast<int>(wParam);
            auto* item = reinterpret_cast<TCITEM*>(lParam);
            if (i < 0 || i >= count || !item)
                return FALSE;
            TabItem& t = m_items[static_cast<size_t>(i)];
            if (message == TCM_GETITEM) {
                // The text is copied into the caller's buffer, limited by cchTextMax.
                if (item->mask & TCIF_TEXT)
                    CopyTextOut(t.text, item->pszText, item->cchTextMax);
                if (item->mask & TCIF_IMAGE)
                    item->iImage = t.image;
                if (item->mask & TCIF_PARAM)
                    item->lParam = t.param;
            } else {
                // Set uses the same mask rules as insert, so fields outside the mask keep their
                // values.
                TakeItemFields(t, *item);
                Repaint(w);
            }
            return TRUE;
        }
        case TCM_GETITEMRECT: {
            const int i = static_cast<int>(wParam);
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (i < 0 || i >= count || !r)
                return FALSE;
            *r = ItemRect(w, i);
            return TRUE;
        }
        case TCM_GETCURSEL: return m_cur;
        case TCM_SETCURSEL: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= count)
                return -1;
            // Returns the previous selection, or -1 for an invalid index. No TCN_ notifications
            // are sent, unlike a click.
            const int old = m_cur;
            if (old != i) {
                m_cur = i;
                Repaint(w);
            }
            return old;
        }
        case TCM_GETCURFOCUS: return m_focus >= 0 ? m_focus : m_cur;
        // The value is stored as given. A negative one makes TCM_GETCURFOCUS fall back to the
        // selection.
        case TCM_SETCURFOCUS: m_focus = static_cast<int>(wParam); return 0;
        case TCM_HITTEST: {
            auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
            if (!info)
                return -1;
            const int i = HitTest(w, info->pt);
            // Every point inside a tab counts as on its label; there is no separate icon area.
            info->flags = i < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
            return i;
        }
        case TCM_SETITEMSIZE: {
            // The old size is read before the new one is stored. Its width is 0 unless one was
            // set, and its height is the row height currently in effect, measured or set.
            const CSize old(m_itemSize.cx > 0 ? m_itemSize.cx : 0, RowHeight(w));
            // The low word is cx and the high word is cy, both unsigned. For example, 0x00140050
            // gives cx 80 and cy 20. Zero resets that dimension to measuring.
            m_itemSize = CSize(LOWORD(static_cast<uint64_t>(lParam)), HIWORD(static_cast<uint64_t>(lParam)));
            Repaint(w);
            return MAKELONG(static_cast<WORD>(old.cx), static_cast<WORD>(old.cy));
        }
        case TCM_SETPADDING:
            m_padding = CSize(LOWORD(static_cast<uint64_t>(lParam)), HIWORD(static_cast<uint64_t>(lParam)));
            Repaint(w);
            return 0;
        // All tabs sit on one row, so the count is 1 whenever there is any tab.
        case TCM_GETROWCOUNT: return count > 0 ? 1 : 0;
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r)
                return 0;
            // Example: a row height of 21 makes top 23. With FALSE, a rectangle (0,0,200,150)
            // becomes (2,25,198,148); TRUE applies the opposite change and turns it back.
            const int top = 2 + RowHeight(w);
            if (wParam) {
                r->left -= 2;
                r->right += 2;
                r->bottom += 2;
                r->top -= top + 2;
            } else {
                r->left += 2;
                r->right -= 2;
                r->bottom -= 2;
                r->top += top + 2;
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            // Focus is taken before the hit check, so with TCS_FOCUSONBUTTONDOWN even a click
            // beside the tabs focuses the control.
            const int i = HitTest(w, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            if (w->style & TCS_FOCUSONBUTTONDOWN)
                ::SetFocus(h);
            if (i < 0 || i == m_cur)
                return 0;
            if (Notify(w, TCN_SELCHANGING))
                return 0;  // the parent keeps the selection
            // The parent's TCN_SELCHANGING handler may destroy the control or delete tabs, so the
            // window and the index are checked again.
            if (!(w = Find(h)) || i >= static_cast<int>(m_items.size()))
                return 0;
            m_cur = i;
            // A click also moves the focus tab, which SetCurSel does not.
            m_focus = i;
            Repaint(w);
            // Sent after m_cur is updated, so a parent calling GetCurSel sees the new tab.
            Notify(w, TCN_SELCHANGE);
            return 0;
        }
        // NM_CLICK goes out on every release, whether or not the press hit a tab.
        case WM_LBUTTONUP: Notify(w, NM_CLICK); return 0;
        case WM_SETFONT:
            // The base procedure stores the font. The repaint follows because tab widths and
            // heights are measured with it, and the window is looked up again first.
            DefWindowProcBase(h, message, wParam, lParam);
            if (WindowImpl* again = Find(h))
                Repaint(again);
            return 0;
        case WM_ERASEBKGND: {
            CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
            if (dc)
                dc->FillSolidRect(CRect(CPoint(0, 0), w->ClientRectInWindow().Size()), GetSysColor(COLOR_BTNFACE));
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(h, &ps);
            if (hdc)
                Paint(w, hdc);
            ::EndPaint(h, &ps);
            return 0;
        }
        default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

void TabState::Paint(WindowImpl* w, HDC hdc)
{
    const HWND h = w->hwnd;
    CDC* dc = CDC::FromHandle(hdc);
    CRect rc;
    ::GetClientRect(h, &rc);
    dc->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
    // The body below the tab row gets a raised border. The selected tab is drawn later over its
    // top edge.
    const int rowBottom = 2 + RowHeight(w);
    CRect body(rc.left, rowBottom, rc.right, rc.bottom);
    dc->DrawEdge(body, EDGE_RAISED, BF_RECT);
    const bool ownerDraw = (w->style & TCS_OWNERDRAWFIXED) != 0;
    CFont* oldFont = dc->SelectObject(CFont::FromHandle(Font(w)));
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        CRect r = ItemRect(w, i);
        const bool sel = i == m_cur;
        if (ownerDraw) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_TAB;
            dis.CtlID = w->id;
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = sel ? UINT(ODS_SELECTED) : 0u;
            dis.hwndItem = h;
            dis.hDC = hdc;
            dis.rcItem = r;
            dis.itemData = static_cast<ULONG_PTR>(m_items[static_cast<size_t>(i)].param);
            if (w->parent)
                ::SendMessage(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
            // The parent may destroy the control inside WM_DRAWITEM, so the loop stops if the
            // handle is gone.
            if (!(w = Find(h)))
                return;
            continue;
        }
        if (sel)
            r.InflateRect(2, 2, 2, 1);
        dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
        // The left and top edges are highlighted and a single pixel rounds the corner between
        // them. The right side gets a dark outer line and a shadow line one pixel inside it.
        dc->FillSolidRect(r.left, r.top + 2, 1, r.Height() - 2, GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->FillSolidRect(r.left + 2, r.top, r.Width() - 4, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->SetPixel(r.left + 1, r.top + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->FillSolidRect(r.right - 1, r.top + 2, 1, r.Height() - 2, GetSysColor(COLOR_3DDKSHADOW));
        dc->FillSolidRect(r.right - 2, r.top + 1, 1, r.Height() - 1, GetSysColor(COLOR_BTNSHADOW));
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
        CRect t(r);
        dc->DrawText(m_items[static_cast<size_t>(i)].text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    dc->SelectObject(oldFont);
}

}  // namespace

// No dblClicks here, so a fast second press arrives as another WM_LBUTTONDOWN.
void RegisterTabClass()
{
    WindowClassInfo info;
    info.makeState = [] { return std::make_unique<TabState>(); };
    info.makeObject = [] { return new CTabCtrl; };
    RegisterWindowClass(WC_TABCONTROL, info);
}

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

BOOL CTabCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_TABCONTROL, nullptr, dwStyle, rect, pParentWnd, nID);
}
BOOL CTabCtrl::CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // CreateEx always adds WS_CHILD; Create passes the style as given.
    return CWnd::CreateEx(dwExStyle, WC_TABCONTROL, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}
LONG CTabCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPTSTR>(lpszItem);
    return static_cast<LONG>(
        ::SendMessage(m_hWnd, TCM_INSERTITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}
LONG CTabCtrl::InsertItem(int nItem, TCITEM* pTabCtrlItem)
{
    return static_cast<LONG>(
        ::SendMessage(m_hWnd, TCM_INSERTITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
}
BOOL CTabCtrl::DeleteItem(int nItem)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_DELETEITEM, static_cast<WPARAM>(nItem), 0));
}
BOOL CTabCtrl::DeleteAllItems() { return static_cast<BOOL>(::SendMessage(m_hWnd, TCM_DELETEALLITEMS, 0, 0)); }
int CTabCtrl::GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETITEMCOUNT, 0, 0)); }
BOOL CTabCtrl::GetItem(int nItem, TCITEM* pTabCtrlItem) const
{
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, TCM_GETITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
}
BOOL CTabCtrl::SetItem(int nItem, TCITEM* pTabCtrlItem)
{
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, TCM_SETITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
}
BOOL CTabCtrl::GetItemRect(int nItem, LPRECT lpRect) const
{
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
}
int CTabCtrl::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURSEL, 0, 0)); }
int CTabCtrl::SetCurSel(int nItem)
{
    return static_cast<int>(::SendMessage(m_hWnd, TCM_SETCURSEL, static_cast<WPARAM>(nItem), 0));
}
int CTabCtrl::GetCurFocus() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURFOCUS, 0, 0)); }
void CTabCtrl::SetCurFocus(int nItem) { ::SendMessage(m_hWnd, TCM_SETCURFOCUS, static_cast<WPARAM>(nItem), 0); }
int CTabCtrl::HitTest(TCHITTESTINFO* pHitTestInfo) const
{
    return static_cast<int>(::SendMessage(m_hWnd, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
}
CSize CTabCtrl::SetItemSize(CSize size)
{
    const LRESULT r =
        ::SendMessage(m_hWnd, TCM_SETITEMSIZE, 0, MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
    return CSize(LOWORD(static_cast<uint64_t>(r)), HIWORD(static_cast<uint64_t>(r)));
}
void CTabCtrl::SetPadding(CSize size)
{
    ::SendMessage(m_hWnd, TCM_SETPADDING, 0, MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
}
int CTabCtrl::GetRowCount() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETROWCOUNT, 0, 0)); }
void CTabCtrl::AdjustRect(BOOL bLarger, LPRECT lpRect)
{
    ::SendMessage(m_hWnd, TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(lpRect));
}
// The default draws nothing. OnChildNotify calls it for WM_DRAWITEM messages reflected back from
// the parent.
void CTabCtrl::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    // The reflected message is reported handled, with result TRUE.
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}
