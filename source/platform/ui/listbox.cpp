// List boxes: the emulated "ListBox" class and CListBox.
#include "platform/ui/listbox.h"

#include <algorithm>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/listsearch_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Implements a single-selection list of text items as the "ListBox" window class. ListBoxState
// holds the items, the selected index and the top index for one window, and DefProc turns each LB_
// message and each mouse, key, wheel and paint message into changes of that state, followed by a
// repaint. RegisterListBoxClass makes every window of that class get a fresh ListBoxState and a
// CListBox object. The CListBox methods only pack their arguments into LB_ messages to their own
// window and cast the answer back, so every rule lives in DefProc. Only mouse and key selection
// notifies the parent; selection set through messages stays silent.
constexpr int kWheelItems = 3;

// One row: its shown text and the caller's item data, which starts at 0 on every insert.
struct ListItem {
    CString text;
    DWORD_PTR data = 0;
};

class ListBoxState : public CControlState {
public:
    // Every message for a window without registered state answers 0. Indices come from wParam;
    // results are an index, a count, LB_OKAY or LB_ERR.
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        WindowImpl* w = Find(h);
        if (!w)
            return 0;
        // Going through int64_t keeps a negative index that the caller cast to WPARAM:
        // InsertString(-1, ...) sends an all-ones WPARAM, which comes back here as -1.
        const int index = static_cast<int>(static_cast<int64_t>(wParam));
        switch (message) {
            case LB_ADDSTRING:
                // With LBS_SORT the new item goes where the case-insensitive order puts it;
                // otherwise it is appended. The answer is the index it landed at.
                return Insert(h, (w->style & LBS_SORT) ? SortedPosition(Text(lParam)) : Count(), Text(lParam));
            // A negative index appends. An index past the end makes Insert answer LB_ERR. This
            // path ignores LBS_SORT.
            case LB_INSERTSTRING: return Insert(h, index < 0 ? Count() : index, Text(lParam));
            case LB_DELETESTRING:
                if (!Valid(index))
                    return LB_ERR;
                m_items.erase(m_items.begin() + index);
                // Keeps the same item selected after the removal: with m_sel 4, deleting item 2
                // leaves m_sel 3. Deleting the selected item clears the selection.
                if (m_sel == index)
                    m_sel = -1;
                else if (m_sel > index)
                    --m_sel;
                // Keeps the top index on an existing item, or at 0 once the list is empty. The
                // answer is the number of items left.
                m_top = std::clamp(m_top, 0, std::max(0, Count() - 1));
                Repaint(h);
                return Count();
            case LB_RESETCONTENT:
                m_items.clear();
                m_sel = -1;
                m_top = 0;
                Repaint(h);
                return 0;
            case LB_SETCURSEL:
                // -1 clears the selection; any other out-of-range index is rejected. No
                // LBN_SELCHANGE is sent.
                if (index != -1 && !Valid(index))
                    return LB_ERR;
                Select(h, index, false);
                return index;
            case LB_GETCURSEL: return m_sel;
            case LB_GETTEXT:
                if (!Valid(index))
                    return LB_ERR;
                // Copies the text plus its terminator, so the caller's buffer must hold
                // LB_GETTEXTLEN + 1 characters.
                return CopyTextOut(m_items[static_cast<size_t>(index)].text, reinterpret_cast<LPTSTR>(lParam),
                                   m_items[static_cast<size_t>(index)].text.GetLength() + 1);
            case LB_GETTEXTLEN:
                // The cast gives both branches the same type.
                return Valid(index) ? m_items[static_cast<size_t>(index)].text.GetLength() : int(LB_ERR);
            case LB_GETCOUNT: return Count();
            case LB_FINDSTRING: return FindItem(index, Text(lParam), false);
            case LB_FINDSTRINGEXACT: return FindItem(index, Text(lParam), true);
            // Selects only on a match and sends no notification; a miss returns FindItem's
            // negative answer unchanged.
            case LB_SELECTSTRING: {
                const int found = FindItem(index, Text(lParam), false);
                if (found >= 0)
                    Select(h, found, false);
                return found;
            }
            case LB_GETITEMDATA:
                return Valid(index) ? static_cast<LRESULT>(m_items[static_cast<size_t>(index)].data) : LRESULT(LB_ERR);
            case LB_SETITEMDATA:
                if (!Valid(index))
                    return LB_ERR;
                m_items[static_cast<size_t>(index)].data = static_cast<DWORD_PTR>(lParam);
                return LB_OKAY;
            case LB_GETTOPINDEX: return m_top;
            case LB_SETTOPINDEX:
                // Any existing item may become the top, even the last one; an empty list accepts
                // only 0.
                if (!Valid(index) && !(index == 0 && m_items.empty()))
                    return LB_ERR;
                m_top = index;
                Repaint(h);
                return LB_OKAY;
            case LB_GETITEMRECT: {
                // A null RECT pointer is rejected rather than written.
                if (!Valid(index) || !lParam)
                    return LB_ERR;
                *reinterpret_cast<RECT*>(lParam) = ItemRect(h, w, index);
                return LB_OKAY;
            }
            case LB_SETITEMHEIGHT:
                // One height for all items, 1 to 255; the index in wParam is ignored. A stored
                // height overrides the font height from then on.
                if (lParam <= 0 || lParam > 255)
                    return LB_ERR;
                m_itemHeight = static_cast<int>(lParam);
                Repaint(h);
                return LB_OKAY;
            case LB_GETITEMHEIGHT: return ItemHeight(w);
            // The low word is the nearest item, clamped into range. The high word is 1 when the
            // point lies outside the client area or below the last item. With top 2 and height 16,
            // y = 50 gives row 2 + 50 / 16 = 5.
            case LB_ITEMFROMPOINT: {
                const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                int item = 0;
                const bool outside = !ItemAt(h, w, pt, item);
                return MAKELONG(static_cast<WORD>(item), outside ? 1 : 0);
            }
            // A press below the items selects nothing but still takes the focus.
            case WM_LBUTTONDOWN: {
                int item = 0;
                if (ItemAt(h, w, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), item))
                    Select(h, item, true);
                ::SetFocus(h);
                return 0;
            }
            // Reaches here only because the class registers dblClicks.
            case WM_LBUTTONDBLCLK:
                if (w->style & LBS_NOTIFY)
                    Notify(h, w, LBN_DBLCLK);
                return 0;
            // Only Up and Down are handled, without wrapping and without moving the top index.
            // With no selection (-1), Up does nothing and Down selects item 0, since -1 + 1 <
            // Count.
            case WM_KEYDOWN:
                if (wParam == VK_UP && m_sel > 0)
                    Select(h, m_sel - 1, true);
                else if (wParam == VK_DOWN && m_sel + 1 < Count())
                    Select(h, m_sel + 1, true);
                return 0;
            case WM_MOUSEWHEEL: {
                // Only the sign of the delta counts: each wheel message moves the top by three
                // items, clamped to the last item.
                const int delta = static_cast<short>(HIWORD(wParam));
                m_top = std::clamp(m_top + (delta > 0 ? -kWheelItems : kWheelItems), 0, std::max(0, Count() - 1));
                Repaint(h);
                return 0;
            }
            // Asks the dialog to pass arrows and characters to the list instead of using them for
            // navigation.
            case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
            // Erasing is skipped because Paint fills the whole client area itself.
            case WM_ERASEBKGND: return TRUE;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                // EndPaint runs even when BeginPaint gave no DC, so the paint cycle is always
                // closed.
                if (HDC hdc = ::BeginPaint(h, &ps))
                    Paint(h, w, CDC::FromHandle(hdc));
                ::EndPaint(h, &ps);
                return 0;
            }
            default: return DefWindowProcBase(h, message, wParam, lParam);
        }
    }

private:
    // A null string pointer becomes an empty item text instead of a crash.
    static CString Text(LPARAM lParam)
    {
        const auto* s = reinterpret_cast<LPCTSTR>(lParam);
        return s ? CString(s) : CString();
    }
    int Count() const { return static_cast<int>(m_items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    const CString& ItemText(int i) const { return m_items[static_cast<size_t>(i)].text; }
    // The lambda lets the shared helper read item texts by index without knowing ListItem.
    int SortedPosition(const CString& s) const
    {
        const auto textAt = [this](int i) -> const CString& { return ItemText(i); };
        return SortedPositionNoCase(Count(), textAt, s);
    }

    // at must be in 0..Count; callers never pass a negative value. The selection shifts with its
    // item: with m_sel 2, an insert at 2 makes it 3. m_top is left as it is.
    LRESULT Insert(HWND h, int at, const CString& s)
    {
        if (at > Count())
            return LB_ERR;
        m_items.insert(m_items.begin() + at, ListItem{s, 0});
        if (m_sel >= at)
            ++m_sel;
        Repaint(h);
        return at;
    }

    int FindItem(int startAfter, const CString& text, bool exact) const
    {
        const auto textAt = [this](int i) -> const CString& { return ItemText(i); };
        return FindItemNoCase(Count(), textAt, startAfter, text, exact);
    }

    // A stored height wins; otherwise the height of the window's font, or of the default GUI font
    // when the window has none.
    int ItemHeight(WindowImpl* w) const
    {
        return m_itemHeight > 0 ? m_itemHeight : GetFontMetrics(w->font ? w->font : DefaultGuiFont()).height;
    }

    // Full client width, one row high, offset by the top index: with top 3 and height 16, item 5
    // spans y 32 to 48.
    CRect ItemRect(HWND h, WindowImpl* w, int i) const
    {
        CRect client;
        ::GetClientRect(h, &client);
        const int height = ItemHeight(w);
        return CRect(0, (i - m_top) * height, client.right, (i - m_top + 1) * height);
    }

    // The height is at least 1 so the division cannot be by zero. A negative y gives row -1. item
    // is always clamped into range (0 on an empty list) even when the answer is false.
    bool ItemAt(HWND h, WindowImpl* w, CPoint pt, int& item) const
    {
        CRect client;
        ::GetClientRect(h, &client);
        const int height = std::max(1, ItemHeight(w));
        const int row = pt.y >= 0 ? m_top + pt.y / height : -1;
        item = std::clamp(row, 0, std::max(0, Count() - 1));
        return client.PtInRect(pt) && Valid(row);
    }

    // Repaints even when nothing changed. The parent hears only of real changes made by the user
    // in an LBS_NOTIFY list.
    void Select(HWND h, int i, bool byUser)
    {
        const bool changed = i != m_sel;
        m_sel = i;
        Repaint(h);
        WindowImpl* w = Find(h);
        if (changed && byUser && w && (w->style & LBS_NOTIFY))
            Notify(h, w, LBN_SELCHANGE);
    }

    // The control id goes in the low word and the code in the high word, with the list's handle in
    // lParam. A list without a parent sends nothing.
    static void Notify(HWND h, WindowImpl* w, WORD code)
    {
        if (w->parent)
            ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
                          reinterpret_cast<LPARAM>(h));
    }

    static void Repaint(HWND h) { ::InvalidateRect(h, nullptr, TRUE); }

    // Fills the background first, then draws items from the top index until one would start below
    // the client bottom. The previous font is restored before returning.
    void Paint(HWND h, WindowImpl* w, CDC* dc)
    {
        CRect client;
        ::GetClientRect(h, &client);
        dc->FillSolidRect(client, GetSysColor(COLOR_WINDOW));
        CFont* oldFont = dc->SelectObject(CFont::FromHandle(w->font ? w->font : DefaultGuiFont()));
        dc->SetBkMode(TRANSPARENT);
        const bool disabled = (w->style & WS_DISABLED) != 0;
        for (int i = m_top; i < Count(); ++i) {
            CRect rc = ItemRect(h, w, i);
            if (rc.top >= client.bottom)
                break;
            const bool selected = i == m_sel;
            // A selected row in a disabled list keeps the highlight fill but gets grey text.
            if (selected)
                dc->FillSolidRect(rc, GetSysColor(COLOR_HIGHLIGHT));
            dc->SetTextColor(GetSysColor(disabled       ? COLOR_GRAYTEXT
                                             : selected ? COLOR_HIGHLIGHTTEXT
                                                        : COLOR_WINDOWTEXT));
            // Indents the text 2 pixels from the left edge.
            rc.left += 2;
            dc->DrawText(m_items[static_cast<size_t>(i)].text, rc, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        dc->SelectObject(oldFont);
    }

    // Items in display order; every index used by the messages is a position in this vector.
    std::vector<ListItem> m_items;
    // Index of the selected item, or -1 when none.
    int m_sel = -1;
    // Index of the first item drawn at the top of the client area.
    int m_top = 0;
    // 0 means use the font height (see ItemHeight).
    int m_itemHeight = 0;
};

}  // namespace

void RegisterListBoxClass()
{
    WindowClassInfo info;
    // Each window gets its own state, so lists share no items.
    info.makeState = [] { return std::make_unique<ListBoxState>(); };
    info.makeObject = [] { return new CListBox; };
    // Lets WM_LBUTTONDBLCLK reach DefProc, where LBN_DBLCLK is sent.
    info.dblClicks = true;
    RegisterWindowClass(WC_LISTBOX, info);
}

}  // namespace vx

IMPLEMENT_DYNAMIC(CListBox, CWnd)

BOOL CListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_LISTBOX, nullptr, dwStyle, rect, pParentWnd, nID);
}

namespace {

// Passes the string pointer through LPARAM; DefProc's Text reads it back, treating null as empty.
LPARAM TextArg(LPCTSTR s) { return reinterpret_cast<LPARAM>(s); }

}  // namespace

int CListBox::AddString(LPCTSTR lpszItem) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, TextArg(lpszItem))); }
int CListBox::InsertString(int nIndex, LPCTSTR lpszItem)
{
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(nIndex), TextArg(lpszItem)));
}
// The unsigned index reaches DefProc as an int, so huge values turn negative and fail Valid.
int CListBox::DeleteString(UINT nIndex) { return static_cast<int>(SendMessage(LB_DELETESTRING, nIndex, 0)); }
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT, 0, 0); }
int CListBox::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCOUNT, 0, 0)); }
int CListBox::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCURSEL, 0, 0)); }
int CListBox::SetCurSel(int nSelect)
{
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}
// Asks for the length first and sizes a zeroed buffer one larger, because LB_GETTEXT copies length
// + 1 characters. An invalid index gives an empty string.
void CListBox::GetText(int nIndex, CString& rString) const
{
    const int n = GetTextLen(nIndex);
    if (n < 0) {
        rString.Empty();
        return;
    }
    std::vector<TCHAR> buffer(static_cast<size_t>(n) + 1, 0);
    ::SendMessage(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer.data()));
    rString = buffer.data();
}
int CListBox::GetTextLen(int nIndex) const
{
    return static_cast<int>(::SendMessage(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(nIndex), 0));
}
int CListBox::FindString(int nStartAfter, LPCTSTR lpszItem) const
{
    return static_cast<int>(::SendMessage(m_hWnd, LB_FINDSTRING, static_cast<WPARAM>(nStartAfter), TextArg(lpszItem)));
}
int CListBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart), TextArg(lpszFind)));
}
int CListBox::SelectString(int nStartAfter, LPCTSTR lpszItem)
{
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), TextArg(lpszItem)));
}
// An invalid index yields LB_ERR cast to DWORD_PTR, so all bits are set.
DWORD_PTR CListBox::GetItemData(int nIndex) const
{
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
}
int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
}
int CListBox::GetTopIndex() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETTOPINDEX, 0, 0)); }
int CListBox::SetTopIndex(int nIndex)
{
    return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(nIndex), 0));
}
int CListBox::GetItemRect(int nIndex, LPRECT lpRect) const
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
}
// nIndex is sent but DefProc ignores it; the height applies to every item.
int CListBox::SetItemHeight(int nIndex, UINT cyItemHeight)
{
    return static_cast<int>(
        SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(cyItemHeight)));
}
int CListBox::GetItemHeight(int nIndex) const
{
    return static_cast<int>(::SendMessage(m_hWnd, LB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex), 0));
}
// Each coordinate is cut to 16 bits; GET_X_LPARAM and GET_Y_LPARAM in DefProc sign-extend them, so
// small negative points survive the trip.
UINT CListBox::ItemFromPoint(CPoint pt, BOOL& bOutside) const
{
    const DWORD r = static_cast<DWORD>(
        ::SendMessage(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y))));
    bOutside = HIWORD(r) != 0;
    return LOWORD(r);
}
