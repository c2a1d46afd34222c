// Column headers: the emulated "SysHeader32" class and CHeaderCtrl.
#include "platform/ui/headerctrl.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Half-width of the grab zone around each item's right edge: a divider at x = 100 is hit for x
// from 96 to 103.
constexpr int kDividerHalf = 4;
constexpr int kTextInset = 6;
// Added to the font's cell height by HDM_LAYOUT, so a 16-pixel cell gives a 24-pixel header.
constexpr int kExtraHeight = 8;

// One column as stored. An item inserted with no HDI_FORMAT keeps left-aligned string formatting.
struct HeaderItem {
    int width = 0;
    CString text;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM lParam = 0;
};

// Per-window state behind the header class. m_tracking and m_pressed form a small mouse state
// machine: button down starts a divider drag or a press, mouse moves update it, and button up or a
// lost capture ends it.
class HeaderState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int Count() const { return static_cast<int>(m_items.size()); }
    // Items sit end to end from x = 0 in index order and span the full client height. With widths
    // 50 and 80, item 1 spans x 50 to 130. An index out of range gives a zero-width rectangle.
    CRect ItemRect(HWND h, int i) const;
    int HitTest(HWND h, HDHITTESTINFO* info) const;
    // Returns the parent's answer to WM_NOTIFY, or 0 when there is nobody to ask.
    LRESULT Notify(HWND h, UINT code, int item, HDITEM* pitem);
    // Applies the masked values to item i with the changing / changed notices; FALSE when refused.
    bool ChangeItem(HWND h, int i, const HDITEM& values);
    void Paint(HWND h, HDC hdc, const CRect& rcPaint);
    // Invalidates the whole client, which Paint redraws entirely.
    static void Repaint(HWND h)
    {
        if (WindowImpl* w = Find(h))
            InvalidateClient(w, true);
    }

    std::vector<HeaderItem> m_items;
    // Index of the item whose divider is being dragged, -1 when idle.
    int m_tracking = -1;  // item whose divider is dragged
    int m_pressed = -1;   // item pressed (HDS_BUTTONS)
    // Whether the pressed item is drawn sunken, which is true only while the pointer is inside it.
    bool m_pressedShown = false;
};

CRect HeaderState::ItemRect(HWND h, int i) const
{
    CRect client;
    ::GetClientRect(h, &client);
    int left = 0;
    for (int k = 0; k < i && k < Count(); ++k)
        left += m_items[static_cast<size_t>(k)].width;
    const int width = i >= 0 && i < Count() ? m_items[static_cast<size_t>(i)].width : 0;
    return CRect(left, 0, left + width, client.bottom);
}

// Outside-client flags are settled first, and x and y flags can combine, for example HHT_ABOVE
// with HHT_TOLEFT. A point right of the last item but inside the client returns -1 with
// HHT_NOWHERE.
int HeaderState::HitTest(HWND h, HDHITTESTINFO* info) const
{
    CRect client;
    ::GetClientRect(h, &client);
    const CPoint pt(info->pt);
    info->iItem = -1;
    info->flags = 0;
    if (pt.y < 0)
        info->flags |= HHT_ABOVE;
    else if (pt.y >= client.bottom)
        info->flags |= HHT_BELOW;
    if (pt.x < 0)
        info->flags |= HHT_TOLEFT;
    else if (pt.x >= client.right)
        info->flags |= HHT_TORIGHT;
    if (info->flags)
        return -1;
    // Divider zones take precedence over item bodies. Scanning from the last item means the later
    // item wins where zones overlap, as with items narrower than 8 pixels.
    for (int i = Count() - 1; i >= 0; --i) {
        const CRect r = ItemRect(h, i);
        if (pt.x >= r.right - kDividerHalf && pt.x < r.right + kDividerHalf) {
            info->flags = HHT_ONDIVIDER;
            info->iItem = i;
            return i;
        }
    }
    for (int i = 0; i < Count(); ++i) {
        if (ItemRect(h, i).PtInRect(pt)) {
            info->flags = HHT_ONHEADER;
            info->iItem = i;
            return i;
        }
    }
    info->flags = HHT_NOWHERE;
    return -1;
}

LRESULT HeaderState::Notify(HWND h, UINT code, int item, HDITEM* pitem)
{
    WindowImpl* w = Find(h);
    // A top-level header, or one with no parent, notifies nobody; the 0 result reads as "allowed"
    // to the callers.
    if (!w || !w->IsChild() || !w->parent)
        return 0;
    HDITEM width{};
    // With no item data given, the notice carries the item's current width under HDI_WIDTH, or 0
    // for an index out of range.
    if (!pitem) {
        width.mask = HDI_WIDTH;
        width.cxy = item >= 0 && item < Count() ? m_items[static_cast<size_t>(item)].width : 0;
        pitem = &width;
    }
    NMHEADER nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = w->id;
    nm.hdr.code = code;
    nm.iItem = item;
    nm.iButton = 0;
    nm.pitem = pitem;
    // SendMessage runs the parent's handler at once, and that handler may destroy the header or
    // change its items. That is why callers check Exists and Count afterwards.
    return ::SendMessage(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(&nm));
}

// The parent sees a copy, so its edits never reach the caller's HDITEM; the stored values always
// come from values. A non-zero HDN_ITEMCHANGING result vetoes the change.
bool HeaderState::ChangeItem(HWND h, int i, const HDITEM& values)
{
    HDITEM copy = values;
    if (Notify(h, HDN_ITEMCHANGING, i, &copy) != 0 || !Exists(h))
        return false;
    // The bounds are rechecked because the parent may have deleted items during the changing
    // notice.
    if (i < 0 || i >= Count())
        return false;
    HeaderItem& item = m_items[static_cast<size_t>(i)];
    // Negative widths are clamped to 0.
    if (values.mask & HDI_WIDTH)
        item.width = std::max(0, values.cxy);
    // A null text pointer clears the text.
    if (values.mask & HDI_TEXT)
        item.text = values.pszText ? CString(values.pszText) : CString();
    if (values.mask & HDI_FORMAT)
        item.fmt = values.fmt;
    if (values.mask & HDI_LPARAM)
        item.lParam = values.lParam;
    Repaint(h);
    // A fresh copy goes out, so edits the parent made during the changing notice don't show up in
    // the changed notice.
    copy = values;
    Notify(h, HDN_ITEMCHANGED, i, &copy);
    return true;
}

LRESULT HeaderState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    switch (message) {
        case HDM_GETITEMCOUNT: return Count();
        case HDM_INSERTITEM: {
            const auto* phdi = reinterpret_cast<const HDITEM*>(lParam);
            const int pos = static_cast<int>(wParam);
            // A negative position is refused. A position past the end appends: position 10 with 3
            // items inserts at 3 and returns 3.
            if (!phdi || pos < 0)
                return -1;
            HeaderItem item;
            if (phdi->mask & HDI_WIDTH)
                item.width = std::max(0, phdi->cxy);
            // A text mask with a null pointer leaves the text empty.
            if ((phdi->mask & HDI_TEXT) && phdi->pszText)
                item.text = CString(phdi->pszText);
            if (phdi->mask & HDI_FORMAT)
                item.fmt = phdi->fmt;
            if (phdi->mask & HDI_LPARAM)
                item.lParam = phdi->lParam;
            const int at = std::min(pos, Count());
            m_items.insert(m_items.begin() + at, item);
            Repaint(h);
            return at;
        }
        case HDM_DELETEITEM: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= Count())
                return FALSE;
            m_items.erase(m_items.begin() + i);
            // Indices after the deleted item shift, so any drag or press in progress is dropped.
            m_tracking = m_pressed = -1;
            Repaint(h);
            return TRUE;
        }
        case HDM_GETITEM: {
            auto* phdi = reinterpret_cast<HDITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!phdi || i < 0 || i >= Count())
                return FALSE;
            const HeaderItem& item = m_items[static_cast<size_t>(i)];
            if (phdi->mask & HDI_WIDTH)
                phdi->cxy = item.width;
            if (phdi->mask & HDI_TEXT)
                CopyTextOut(item.text, phdi->pszText, phdi->cchTextMax);
            if (phdi->mask & HDI_FORMAT)
                phdi->fmt = item.fmt;
            if (phdi->mask & HDI_LPARAM)
                phdi->lParam = item.lParam;
            // Items are never reordered, so the display order is the index.
            if (phdi->mask & HDI_ORDER)
                phdi->iOrder = i;
            return TRUE;
        }
        case HDM_SETITEM: {
            const auto* phdi = reinterpret_cast<const HDITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!phdi || i < 0 || i >= Count())
                return FALSE;
            return ChangeItem(h, i, *phdi) ? TRUE : FALSE;
        }
        case HDM_GETITEMRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!rc || i < 0 || i >= Count())
                return FALSE;
            *rc = ItemRect(h, i);
            return TRUE;
        }
        // Places the header across the top of *prc at the font's cell height plus 8 pixels, or 0
        // pixels with HDS_HIDDEN. It then moves prc->top down by that height so the caller lays
        // out the rest below. With prc->top 0 and a 16-pixel cell, wp.cy is 24 and prc->top
        // becomes 24.
        case HDM_LAYOUT: {
            auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
            if (!layout || !layout->prc || !layout->pwpos)
                return FALSE;
            const int height = (w->style & HDS_HIDDEN)
                ? 0
                : GetFontMetrics(w->font ? w->font : DefaultGuiFont()).height + kExtraHeight;
            WINDOWPOS& wp = *layout->pwpos;
            wp.hwnd = h;
            wp.hwndInsertAfter = nullptr;
            wp.x = layout->prc->left;
            wp.y = layout->prc->top;
            wp.cx = layout->prc->right - layout->prc->left;
            wp.cy = height;
            wp.flags = SWP_NOZORDER | SWP_NOACTIVATE;
            layout->prc->top += height;
            return TRUE;
        }
        case HDM_HITTEST: {
            auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
            return info ? HitTest(h, info) : -1;
        }
        // A press on a divider starts a drag unless HDN_BEGINTRACK returns non-zero. A press on an
        // item body only counts with HDS_BUTTONS. Either way the header captures the mouse so it
        // still gets the button-up outside itself.
        case WM_LBUTTONDOWN: {
            HDHITTESTINFO info{};
            info.pt = CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const int i = HitTest(h, &info);
            if (i < 0)
                return 0;
            if (info.flags & HHT_ONDIVIDER) {
                if (Notify(h, HDN_BEGINTRACK, i, nullptr) != 0 || !Exists(h))
                    return 0;
                m_tracking = i;
                ::SetCapture(h);
            } else if (w->style & HDS_BUTTONS) {
                m_pressed = i;
                m_pressedShown = true;
                ::SetCapture(h);
                Repaint(h);
            }
            return 0;
        }
        case WM_MOUSEMOVE: {
            const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            // The new width is the pointer x minus the item's left edge, floored at 0: with the
            // item at left 50 and the mouse at 140, the width is 90. The HDN_TRACK result is
            // ignored, but HDN_ITEMCHANGING inside ChangeItem can still refuse the width.
            if (m_tracking >= 0 && m_tracking < Count()) {
                const int i = m_tracking;
                const int width = std::max(0, pt.x - ItemRect(h, i).left);
                if (width != m_items[static_cast<size_t>(i)].width) {
                    HDITEM hi{};
                    hi.mask = HDI_WIDTH;
                    hi.cxy = width;
                    Notify(h, HDN_TRACK, i, &hi);
                    // The parent's handler may have destroyed the header or deleted items.
                    if (!Exists(h) || i >= Count())
                        return 0;
                    // Refilled because the parent may have written into hi during HDN_TRACK.
                    hi.mask = HDI_WIDTH;
                    hi.cxy = width;
                    ChangeItem(h, i, hi);
                }
            } else if (m_pressed >= 0 && m_pressed < Count()) {
                // The pressed item toggles between sunken and raised as the pointer leaves and
                // re-enters it, repainting only on a change.
                const bool inside = ItemRect(h, m_pressed).PtInRect(pt);
                if (inside != m_pressedShown) {
                    m_pressedShown = inside;
                    Repaint(h);
                }
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            // The state is cleared before any notice is sent, so messages handled inside the
            // parent's handler find the header idle.
            const int tracked = m_tracking;
            const int pressed = m_pressed;
            m_tracking = m_pressed = -1;
            m_pressedShown = false;
            if (::GetCapture() == h)
                ::ReleaseCapture();
            if (tracked >= 0 && tracked < Count()) {
                Notify(h, HDN_ENDTRACK, tracked, nullptr);
            } else if (pressed >= 0 && pressed < Count()) {
                Repaint(h);
                // A press released outside the pressed item is a cancelled click and sends no
                // HDN_ITEMCLICK.
                if (ItemRect(h, pressed).PtInRect(pt))
                    Notify(h, HDN_ITEMCLICK, pressed, nullptr);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            HDHITTESTINFO info{};
            info.pt = CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            // A double click on a divider reports HDN_DIVIDERDBLCLICK, and on an item body
            // HDN_ITEMDBLCLICK.
            const int i = HitTest(h, &info);
            if (i >= 0)
                Notify(h, (info.flags & HHT_ONDIVIDER) ? HDN_DIVIDERDBLCLICK : HDN_ITEMDBLCLICK, i, nullptr);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Losing the capture to another window cancels a drag or press quietly, without
            // HDN_ENDTRACK or HDN_ITEMCLICK.
            if (reinterpret_cast<HWND>(lParam) != h && (m_tracking >= 0 || m_pressed >= 0)) {
                m_tracking = m_pressed = -1;
                m_pressedShown = false;
                Repaint(h);
            }
            return 0;
        // Background erasing is skipped because Paint fills the whole client itself.
        case WM_ERASEBKGND: return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(h, &ps);
            if (hdc)
                Paint(h, hdc, CRect(ps.rcPaint));
            // An owner-draw handler may destroy the window during Paint; EndPaint is called only
            // if it still exists.
            if (Exists(h))
                ::EndPaint(h, &ps);
            return 0;
        }
        default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

// Fills the client with the button face colour, including the space right of the last item, then
// draws each item that meets the paint rectangle. Owner-draw items go to the parent as
// WM_DRAWITEM, with ODS_SELECTED while shown pressed. Other items get a raised or sunken edge and
// text inset by 6 pixels, shifted by one pixel when pressed.
void HeaderState::Paint(HWND h, HDC hdc, const CRect& rcPaint)
{
    WindowImpl* w = Find(h);
    CDC* dc = CDC::FromHandle(hdc);
    if (!w || !dc)
        return;
    CRect client;
    ::GetClientRect(h, &client);
    dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ oldFont = ::SelectObject(hdc, w->font ? w->font : DefaultGuiFont());
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < Count(); ++i) {
        CRect rc = ItemRect(h, i);
        CRect visible;
        if (!visible.IntersectRect(rc, rcPaint))
            continue;
        // A copy is taken because the WM_DRAWITEM handler may change m_items during the loop.
        const HeaderItem item = m_items[static_cast<size_t>(i)];
        const bool pressed = i == m_pressed && m_pressedShown;
        if (item.fmt & HDF_OWNERDRAW) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_HEADER;
            dis.CtlID = w->id;
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = pressed ? static_cast<UINT>(ODS_SELECTED) : 0u;
            dis.hwndItem = h;
            dis.hDC = hdc;
            dis.rcItem = rc;
            ::SendMessage(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
            if (!Exists(h))
                return;
            continue;
        }
        CRect edge(rc);
        dc->DrawEdge(edge, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        CRect text(rc.left + kTextInset, rc.top, rc.right - kTextInset, rc.bottom);
        if (pressed)
            text.OffsetRect(1, 1);
        // Only an exact HDF_RIGHT or HDF_CENTER under the justify mask changes the alignment; any
        // other value draws left-aligned.
        UINT align = DT_LEFT;
        if ((item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT)
            align = DT_RIGHT;
        else if ((item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER)
            align = DT_CENTER;
        dc->DrawText(item.text, text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    ::SelectObject(hdc, oldFont);
}

}  // namespace

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)

void CHeaderCtrl::RegisterClass()
{
    // std::call_once makes the static registration and every later Create share a single
    // registration.
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClassInfo info;
        info.makeState = [] { return std::make_unique<HeaderState>(); };
        info.makeObject = [] { return new CHeaderCtrl; };
        RegisterWindowClass(WC_HEADER, info);
    });
}

namespace {
// Registers the class during static initialisation, so windows of this class can be created by
// name without calling Create first.
const bool g_registered = (CHeaderCtrl::RegisterClass(), true);
}  // namespace

BOOL CHeaderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    RegisterClass();
    return CWnd::Create(WC_HEADER, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CHeaderCtrl::GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, HDM_GETITEMCOUNT, 0, 0)); }

int CHeaderCtrl::InsertItem(int nPos, HDITEM* phdi)
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, HDM_INSERTITEM, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(phdi)));
}

BOOL CHeaderCtrl::DeleteItem(int nPos)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, HDM_DELETEITEM, static_cast<WPARAM>(nPos), 0));
}

BOOL CHeaderCtrl::GetItem(int nPos, HDITEM* pHeaderItem) const
{
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, HDM_GETITEM, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
}

BOOL CHeaderCtrl::SetItem(int nPos, HDITEM* pHeaderItem)
{
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, HDM_SETITEM, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
}

BOOL CHeaderCtrl::GetItemRect(int nIndex, LPRECT lpRect) const
{
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, HDM_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
}

BOOL CHeaderCtrl::Layout(HDLAYOUT* pHeaderLayout)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(pHeaderLayout)));
}

int CHeaderCtrl::HitTest(LPHDHITTESTINFO pHeaderHitTestInfo)
{
    return static_cast<int>(::SendMessage(m_hWnd, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(pHeaderHitTestInfo)));
}

// Does nothing; owner-drawn headers are meant to override it.
void CHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // A WM_DRAWITEM sent back to the header itself goes to DrawItem and is always reported as
    // handled.
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (pResult)
            *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}
