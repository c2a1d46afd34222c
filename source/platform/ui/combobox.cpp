// Combo boxes: the "ComboBox" class over a Qt combo box, and CComboBox.
#include "platform/ui/combobox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPaintEvent>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/listsearch_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

class VxCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    HWND hwnd = nullptr;

    // Sends CBN_DROPDOWN before Qt shows the list, so the parent can still fill or change the
    // items it will show. CB_SHOWDROPDOWN also comes through here, so programmatic opening
    // notifies too.
    void showPopup() override
    {
        Notify(CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        // CBN_CLOSEUP goes out only after the list is hidden.
        Notify(CBN_CLOSEUP);
    }
    // Packs the control id in the low word and the code in the high word of wParam, with the
    // combo's own handle in lParam. Nothing is sent when the window record or its parent is
    // missing. The id is cut to 16 bits.
    void Notify(UINT code)
    {
        WindowImpl* w = Find(hwnd);
        if (w && w->parent)
            ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), static_cast<WORD>(code)),
                          reinterpret_cast<LPARAM>(hwnd));
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Qt's own painting runs only when NativePaint reports it did not handle the event.
        if (!NativePaint(this, e))
            QComboBox::paintEvent(e);
    }
};

// Per-window state of the "ComboBox" class. CreateWidget builds the Qt widget, AdjustRect and
// Refit keep the window at face height, and DefProc answers the CB_ messages against the widget.
class ComboState : public CControlState {
public:
    QWidget* CreateWidget(WindowImpl* w, QWidget* parent) override
    {
        auto* combo = new VxCombo(parent);
        combo->hwnd = w->hwnd;
        m_combo = combo;
        // The low two style bits pick the kind. Only CBS_DROPDOWN and CBS_SIMPLE get a line edit;
        // every other kind, such as a drop-down list, has no edit field.
        const DWORD kind = w->style & 0x3;
        combo->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
        combo->setMaxVisibleItems(30);
        // With NoInsert, pressing Enter in the field never adds the typed text as an item, so the
        // list changes only through CB_ messages.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // activated is emitted only for a choice the user makes, not for setCurrentIndex, so
        // SetCurSel and SelectString raise no CBN_SELCHANGE.
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [combo](int) {
            DispatchDepth depth;
            combo->Notify(CBN_SELCHANGE);
        });
        if (combo->lineEdit()) {
            InstallNativeFilterOn(combo->lineEdit());
            // textEdited fires for typing but not for setText, so WM_SETTEXT raises no
            // CBN_EDITCHANGE.
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [combo](const QString&) {
                DispatchDepth depth;
                combo->Notify(CBN_EDITCHANGE);
            });
        }
        return combo;
    }
    bool IsNative() const override { return true; }
    // Acts only while sizing. The requested height, clamped at 0, is kept as the dropped list's
    // room, and the window is cut to the face height. Example: the font height is 13 and the
    // window is created 200 high; m_dropped becomes 200 and the window becomes 21 high.
    void AdjustRect(WindowImpl* w, CRect& rc, bool sizing) override
    {
        if (!sizing)
            return;
        m_dropped = std::max<LONG>(0, rc.Height());
        rc.bottom = rc.top + FaceHeight(w);
    }
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The window keeps the closed face's height for its font.
    void Refit(WindowImpl* w)
    {
        w->rect.bottom = w->rect.top + FaceHeight(w);
        EnsureImage(w);
        PushGeometry(w);
    }
    int FaceHeight(WindowImpl* w) const
    {
        // A height set by CB_SETITEMHEIGHT(-1) wins over the font; 8 pixels are added either way.
        // Example: an item height of 16 gives a face 24 high.
        if (m_itemHeight > 0)
            return m_itemHeight + 8;
        return GetFontMetrics(w->font ? w->font : DefaultGuiFont()).height + 8;
    }
    CString ItemText(int i) const { return FromQString(m_combo->itemText(i)); }
    // Adding items selects nothing (Qt would select the first item of an empty list).
    void Insert(int at, const CString& s)
    {
        // Only a missing selection is restored. When an item was already selected, Qt keeps that
        // same item current as the rows before it shift.
        const bool none = m_combo->currentIndex() < 0;
        m_combo->insertItem(at, ToQString(s));
        if (none)
            m_combo->setCurrentIndex(-1);
    }
    // Searches the current items through FindItemNoCase. A negative result means no match, which
    // is how CB_SELECTSTRING tells a miss.
    int Find(int startAfter, const CString& text, bool exact) const
    {
        const auto textAt = [this](int i) { return ItemText(i); };
        return FindItemNoCase(m_combo->count(), textAt, startAfter, text, exact);
    }
    // The index at which s keeps the CBS_SORT order.
    int SortedPosition(const CString& s) const
    {
        const auto textAt = [this](int i) { return ItemText(i); };
        return SortedPositionNoCase(m_combo->count(), textAt, s);
    }

    // Null until CreateWidget runs; DefProc returns 0 for every message before then.
    VxCombo* m_combo = nullptr;
    // The height asked for at creation. CB_GETDROPPEDCONTROLRECT reports it as the dropped list's
    // room.
    int m_dropped = 0;
    // 0 means the face follows the font's height.
    int m_itemHeight = 0;
};

LRESULT ComboState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Written as vx::Find because the member Find, the string search, would hide the window
    // lookup.
    WindowImpl* w = vx::Find(h);
    if (!w || !m_combo)
        return 0;
    QComboBox* c = m_combo;
    // A null lParam reads as an empty string rather than being dereferenced.
    auto text = [](LPARAM lp) { return lp ? CString(reinterpret_cast<LPCTSTR>(lp)) : CString(); };
    switch (message) {
        case CB_ADDSTRING: {
            const CString s = text(lParam);
            // Sorted boxes insert at the place SortedPosition finds, others append. Either way the
            // index used is returned. Example: an unsorted box with 3 items returns 3.
            const int at = (w->style & CBS_SORT) ? SortedPosition(s) : c->count();
            Insert(at, s);
            return at;
        }
        case CB_INSERTSTRING: {
            // wParam goes through int64_t so that -1 stays -1. Any index outside 0..count, -1
            // included, appends at the end.
            int at = static_cast<int>(static_cast<int64_t>(wParam));
            if (at < 0 || at > c->count())
                at = c->count();
            Insert(at, text(lParam));
            return at;
        }
        case CB_DELETESTRING: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            // Deleting the selected item leaves no selection (Qt would pick a neighbour).
            const bool wasCurrent = c->currentIndex() == i;
            c->removeItem(i);
            if (wasCurrent)
                c->setCurrentIndex(-1);
            // On success the result is the number of items left.
            return c->count();
        }
        case CB_RESETCONTENT:
            c->clear();
            // The edit field is cleared as well, so no typed text outlives the list.
            if (c->lineEdit())
                c->lineEdit()->clear();
            return 0;
        case CB_GETCOUNT: return c->count();
        case CB_GETCURSEL: return c->currentIndex();
        case CB_SETCURSEL: {
            const int i = static_cast<int>(static_cast<int64_t>(wParam));
            // Any index out of range, -1 included, clears the selection and returns CB_ERR, so
            // SetCurSel(-1) deselects but reports CB_ERR.
            if (i < 0 || i >= c->count()) {
                c->setCurrentIndex(-1);
                return CB_ERR;
            }
            c->setCurrentIndex(i);
            return i;
        }
        case CB_GETLBTEXT: {
            const int i = static_cast<int>(wParam);
            auto* buf = reinterpret_cast<LPTSTR>(lParam);
            if (i < 0 || i >= c->count() || !buf)
                return CB_ERR;
            const CString s = ItemText(i);
            // Copies the text and its terminator with no size check, so the buffer must hold
            // GetLBTextLen + 1 characters. The length without the terminator is returned.
            std::copy_n(s.GetString(), s.GetLength() + 1, buf);
            return s.GetLength();
        }
        case CB_GETLBTEXTLEN: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            return ItemText(i).GetLength();
        }
        case CB_FINDSTRING: return Find(static_cast<int>(static_cast<int64_t>(wParam)), text(lParam), false);
        case CB_FINDSTRINGEXACT: return Find(static_cast<int>(static_cast<int64_t>(wParam)), text(lParam), true);
        case CB_SELECTSTRING: {
            const int i = Find(static_cast<int>(static_cast<int64_t>(wParam)), text(lParam), false);
            if (i >= 0)
                c->setCurrentIndex(i);
            return i;
        }
        case CB_GETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            // Data is stored as a qulonglong in the item's data. An item never given data converts
            // to 0.
            return static_cast<LRESULT>(c->itemData(i).toULongLong());
        }
        case CB_SETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            c->setItemData(i, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lParam)));
            return 0;
        }
        case CB_SHOWDROPDOWN:
            // showPopup and hidePopup are virtual, so VxCombo's overrides send CBN_DROPDOWN and
            // CBN_CLOSEUP here as well.
            if (wParam)
                c->showPopup();
            else
                c->hidePopup();
            return TRUE;
        case CB_GETDROPPEDSTATE: return c->view() && c->view()->isVisible() ? TRUE : FALSE;
        case CB_GETDROPPEDCONTROLRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (r) {
                ::GetWindowRect(h, r);
                // Takes the window's own rectangle and stretches its bottom to the dropped height,
                // never shrinking below the window. Example: a window 21 high with m_dropped 200
                // gives 200; with m_dropped 0 it gives 21.
                r->bottom = r->top + std::max<LONG>(m_dropped, r->bottom - r->top);
            }
            return TRUE;
        }
        case CB_SETITEMHEIGHT:
            // Only index -1, the face, changes anything; Refit then resizes the window to the new
            // face height. Other indices are ignored and return 0.
            if (static_cast<int>(static_cast<int64_t>(wParam)) == -1) {
                m_itemHeight = static_cast<int>(lParam);
                Refit(w);
            }
            return 0;
        case CB_GETITEMHEIGHT:
            // Index -1 reports the face height less its 8-pixel padding, which is the stored item
            // height or the font height. Any other index reports the font height.
            return static_cast<int>(static_cast<int64_t>(wParam)) == -1
                ? FaceHeight(w) - 8
                : GetFontMetrics(w->font ? w->font : DefaultGuiFont()).height;
        case CB_LIMITTEXT:
            if (c->lineEdit())
                c->lineEdit()->setMaxLength(wParam ? static_cast<int>(wParam) : 32767);
            return TRUE;
        case CB_GETEDITSEL: {
            // Start in the low word, end in the high word; -1 each without an edit field.
            int a = -1, b = -1;
            if (c->lineEdit()) {
                // With no selected text, both ends are the cursor position. A -1 becomes
                // 0xFFFFFFFF through the DWORD pointers but 0xFFFF in the packed result.
                a = c->lineEdit()->hasSelectedText() ? c->lineEdit()->selectionStart()
                                                     : c->lineEdit()->cursorPosition();
                b = c->lineEdit()->hasSelectedText() ? c->lineEdit()->selectionEnd() : a;
            }
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
            return MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b));
        }
        case CB_SETEDITSEL:
            if (c->lineEdit()) {
                // Each word is sign-extended through short, so 0xFFFF reads as -1. A start of -1
                // deselects, and an end of -1 means the end of the text. Example: start 2 and end
                // -1 on "hello" give setSelection(2, 3).
                const int a = static_cast<short>(LOWORD(static_cast<uint64_t>(lParam)));
                const int b = static_cast<short>(HIWORD(static_cast<uint64_t>(lParam)));
                if (a < 0)
                    c->lineEdit()->deselect();
                else
                    c->lineEdit()->setSelection(a, (b < 0 ? c->lineEdit()->text().size() : b) - a);
            }
            return TRUE;
        case 0x0303:  // WM_CLEAR
            // Without an edit field, nothing happens. QLineEdit::del deletes the selected text, or
            // the character right of the cursor when nothing is selected.
            if (c->lineEdit())
                c->lineEdit()->del();
            return 0;
        case WM_SETTEXT: {
            const CString s = text(lParam);
            if (c->lineEdit()) {
                c->lineEdit()->setText(ToQString(s));
                return TRUE;
            }
            // A list with no edit field searches for an exact match, case-insensitively, from the
            // first item. On a miss it returns CB_ERR and leaves the selection as it was.
            const int i = Find(-1, s, true);
            if (i < 0)
                return CB_ERR;
            c->setCurrentIndex(i);
            return TRUE;
        }
        case WM_GETTEXT:
            // currentText is the field's text when editable, otherwise the selected item's text,
            // which is empty with no selection.
            return CopyTextOut(FromQString(c->currentText()), reinterpret_cast<LPTSTR>(lParam),
                               static_cast<int>(wParam));
        case WM_GETTEXTLENGTH: return FromQString(c->currentText()).GetLength();
        case WM_SETFONT: {
            // The base handling runs first. The realized font then goes to the Qt widget, and the
            // window is looked up again so Refit is skipped if its record is gone.
            DefWindowProcBase(h, message, wParam, lParam);
            if (auto f = GdiLookupAs<GdiFont>(reinterpret_cast<HFONT>(wParam), OBJ_FONT))
                c->setFont(f->Realize());
            if ((w = vx::Find(h)) != nullptr)
                Refit(w);
            return 0;
        }
        // Arrow keys and characters stay with the control instead of driving dialog navigation.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

}  // namespace

void RegisterComboClass()
{
    WindowClassInfo info;
    // Each combo window gets its own fresh ComboState.
    info.makeState = [] { return std::make_unique<ComboState>(); };
    info.makeObject = [] { return new CComboBox; };
    RegisterWindowClass(WC_COMBOBOX, info);
}

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_COMBOBOX, nullptr, dwStyle, rect, pParentWnd, nID);
}
int CComboBox::AddString(LPCTSTR lpszString)
{
    return static_cast<int>(::SendMessage(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
}
int CComboBox::InsertString(int nIndex, LPCTSTR lpszString)
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
}
int CComboBox::DeleteString(UINT nIndex) { return static_cast<int>(::SendMessage(m_hWnd, CB_DELETESTRING, nIndex, 0)); }
void CComboBox::ResetContent() { ::SendMessage(m_hWnd, CB_RESETCONTENT, 0, 0); }
int CComboBox::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0)); }
int CComboBox::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0)); }
int CComboBox::SetCurSel(int nSelect)
{
    return static_cast<int>(::SendMessage(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}
int CComboBox::GetLBText(int nIndex, LPTSTR lpszText) const
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText)));
}
void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    // Asks for the length first. A negative length, meaning a bad index, empties the string.
    const int n = GetLBTextLen(nIndex);
    if (n < 0) {
        rString.Empty();
        return;
    }
    // One extra character for the terminator that CB_GETLBTEXT writes, trimmed off afterwards.
    // Example: "abc" gives n = 3 and a buffer of 4.
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    GetLBText(nIndex, buf.data());
    buf.resize(static_cast<size_t>(n));
    rString = CString(buf);
}
int CComboBox::GetLBTextLen(int nIndex) const
{
    return static_cast<int>(::SendMessage(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0));
}
int CComboBox::FindString(int nStartAfter, LPCTSTR lpszString) const
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
}
int CComboBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const
{
    return static_cast<int>(::SendMessage(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart),
                                          reinterpret_cast<LPARAM>(lpszFind)));
}
int CComboBox::SelectString(int nStartAfter, LPCTSTR lpszString)
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
}
DWORD_PTR CComboBox::GetItemData(int nIndex) const
{
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
}
int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    return static_cast<int>(
        ::SendMessage(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
}
void CComboBox::ShowDropDown(BOOL bShowIt) { ::SendMessage(m_hWnd, CB_SHOWDROPDOWN, static_cast<WPARAM>(bShowIt), 0); }
BOOL CComboBox::GetDroppedState() const { return static_cast<BOOL>(::SendMessage(m_hWnd, CB_GETDROPPEDSTATE, 0, 0)); }
void CComboBox::GetDroppedControlRect(LPRECT lprect) const
{
    ::SendMessage(m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(lprect));
}
int CComboBox::SetItemHeight(int nIndex, UINT cyItemHeight)
{
    // Only nIndex -1 has an effect, and the result is always 0.
    return static_cast<int>(::SendMessage(m_hWnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), cyItemHeight));
}
int CComboBox::GetItemHeight(int nIndex) const
{
    return static_cast<int>(::SendMessage(m_hWnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex), 0));
}
BOOL CComboBox::LimitText(int nMaxChars)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars), 0));
}
void CComboBox::Clear() { ::SendMessage(m_hWnd, 0x0303, 0, 0); }
BOOL CComboBox::SetEditSel(int nStartChar, int nEndChar)
{
    // Both positions are cut to 16 bits; a -1 becomes 0xFFFF, which CB_SETEDITSEL reads back as
    // -1.
    return static_cast<BOOL>(::SendMessage(m_hWnd, CB_SETEDITSEL, 0,
                                           MAKELPARAM(static_cast<WORD>(nStartChar), static_cast<WORD>(nEndChar))));
}
DWORD CComboBox::GetEditSel() const { return static_cast<DWORD>(::SendMessage(m_hWnd, CB_GETEDITSEL, 0, 0)); }
// These do nothing by default, and CompareItem reports every pair as equal.
void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CComboBox::CompareItem(void*) { return 0; }
// The three owner-draw messages are consumed and reported handled; every other message goes to
// CWnd.
BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
        case WM_DRAWITEM: DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); break;
        case WM_MEASUREITEM: MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); break;
        case WM_COMPAREITEM:
            if (pResult)
                *pResult = CompareItem(reinterpret_cast<void*>(lParam));
            break;
        default: return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    }
    return TRUE;
}
