// Edit fields: the "Edit" class over a Qt line edit, and CEdit.
#include "platform/ui/edit.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QRegularExpressionValidator>

#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Painting goes to NativePaint first; Qt's own drawing runs only when NativePaint returns false.
class VxEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!NativePaint(this, e))
            QLineEdit::paintEvent(e);
    }
};

// Builds the Qt widget from the window's style bits, then translates edit messages into QLineEdit
// calls. DefProc answers 0 until CreateWidget has set m_edit.
class EditState : public CControlState {
public:
    QWidget* CreateWidget(WindowImpl* w, QWidget* parent) override
    {
        auto* edit = new VxEdit(parent);
        m_edit = edit;
        // The handle is captured by value, so each notification looks the window up again. If the
        // window is gone, Notify sends nothing.
        const HWND h = w->hwnd;
        edit->setText(ToQString(w->text));
        // A frame is drawn when either border style is set.
        edit->setFrame((w->style & WS_BORDER) || (w->exStyle & WS_EX_CLIENTEDGE));
        if (w->style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        if (w->style & ES_READONLY)
            edit->setReadOnly(true);
        // ES_CENTER wins when both alignment bits are set; with neither, Qt's default alignment is
        // kept.
        if (w->style & ES_CENTER)
            edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        else if (w->style & ES_RIGHT)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The pattern admits only ASCII digits, including the empty string. The validator is
        // parented to the widget and goes away with it.
        if (w->style & ES_NUMBER)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        // textChanged also fires for setText, so WM_SETTEXT sends EN_CHANGE just like typing does.
        QObject::connect(edit, &QLineEdit::textChanged, [h](const QString&) {
            DispatchDepth depth;
            Notify(h, EN_CHANGE);
        });
        return edit;
    }
    bool IsNative() const override { return true; }
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        WindowImpl* w = Find(h);
        if (!w || !m_edit)
            return 0;
        QLineEdit* e = m_edit;
        switch (message) {
            case WM_SETTEXT:
                // A null lParam clears the text. The text is kept in w->text as well as in the
                // widget.
                w->text = lParam ? CString(reinterpret_cast<LPCTSTR>(lParam)) : CString();
                e->setText(ToQString(w->text));
                // After a set, EM_GETMODIFY answers FALSE until the user edits the field.
                e->setModified(false);
                return TRUE;
            case WM_GETTEXT:
                return CopyTextOut(FromQString(e->text()), reinterpret_cast<LPTSTR>(lParam), static_cast<int>(wParam));
            case WM_GETTEXTLENGTH: return FromQString(e->text()).GetLength();
            case EM_SETSEL: {
                // Passing through int64_t keeps a WPARAM of −1 as −1, which removes the selection.
                const int a = static_cast<int>(static_cast<int64_t>(wParam));
                const int b = static_cast<int>(lParam);
                if (a < 0) {
                    e->deselect();
                } else {
                    const int len = static_cast<int>(e->text().size());
                    const int end = (b < 0 || b > len) ? len : b;
                    // The start and end are clamped to the text length. Worked case: SetSel(2, −1)
                    // on "hello" selects 3 characters from 2, and SetSel(0, 99) selects all 5.
                    e->setSelection(std::min(a, len), end - std::min(a, len));
                }
                return 0;
            }
            case EM_GETSEL: {
                int a = e->selectionStart();
                // When nothing is selected, selectionStart is −1, so both ends become the cursor
                // position; a cursor at 3 gives (3, 3).
                int b = a < 0 ? e->cursorPosition() : a + static_cast<int>(e->selectedText().size());
                if (a < 0)
                    a = b;
                if (wParam)
                    *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
                if (lParam)
                    *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
                // MAKELONG keeps only 16 bits of each end; the DWORD pointers carry the full
                // values.
                return MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b));
            }
            case EM_REPLACESEL: e->insert(ToQString(reinterpret_cast<LPCTSTR>(lParam))); return 0;
            // A limit of zero sets 32767.
            case EM_SETLIMITTEXT: e->setMaxLength(wParam ? static_cast<int>(wParam) : 32767); return 0;
            case EM_GETLIMITTEXT: return e->maxLength();
            // Only whether wParam is zero matters; Qt draws its own mask character.
            case EM_SETPASSWORDCHAR: e->setEchoMode(wParam ? QLineEdit::Password : QLineEdit::Normal); return 0;
            case EM_SETREADONLY: e->setReadOnly(wParam != 0); return TRUE;
            case EM_GETMODIFY: return e->isModified() ? TRUE : FALSE;
            case EM_SETMODIFY: e->setModified(wParam != 0); return 0;
            case 0x0303:  // WM_CLEAR
                // del removes the selection, or the character to the right of the cursor when
                // nothing is selected.
                e->del();
                return 0;
            case WM_SETFONT:
                // The base procedure runs first. The Qt font is changed only when the handle names
                // a font.
                DefWindowProcBase(h, message, wParam, lParam);
                if (auto f = GdiLookupAs<GdiFont>(reinterpret_cast<HFONT>(wParam), OBJ_FONT))
                    e->setFont(f->Realize());
                return 0;
            case WM_SETFOCUS: Notify(h, EN_SETFOCUS); return 0;
            case WM_KILLFOCUS: Notify(h, EN_KILLFOCUS); return 0;
            case WM_GETDLGCODE:
                // Only a multiline field with ES_WANTRETURN asks for every key; otherwise Enter
                // and Esc reach the dialog.
                if ((w->style & ES_MULTILINE) && (w->style & ES_WANTRETURN))
                    return DLGC_WANTALLKEYS | DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
                return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
            default: return DefWindowProcBase(h, message, wParam, lParam);
        }
    }

private:
    // The WM_COMMAND wParam carries the control id in its low word and the code in its high word;
    // lParam carries the handle. A window without a parent sends nothing.
    static void Notify(HWND h, UINT code)
    {
        WindowImpl* w = Find(h);
        if (w && w->parent)
            ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), static_cast<WORD>(code)),
                          reinterpret_cast<LPARAM>(h));
    }

    QLineEdit* m_edit = nullptr;
};

}  // namespace

void RegisterEditClass()
{
    WindowClassInfo info;
    // A new EditState is made for each window and a CEdit for each object the class needs.
    info.makeState = [] { return std::make_unique<EditState>(); };
    info.makeObject = [] { return new CEdit; };
    RegisterWindowClass(WC_EDIT, info);
}

void RegisterControlClasses()
{
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterTabClass();
    RegisterComboClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterToolTipClass();
}

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CEdit, CWnd)

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // The field is created with no initial text.
    return CWnd::Create(WC_EDIT, nullptr, dwStyle, rect, pParentWnd, nID);
}
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll)
{
    ::SendMessage(m_hWnd, EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
}
void CEdit::GetSel(int& nStartChar, int& nEndChar) const
{
    // Both ends are read through the pointers, not from the packed return value, so positions
    // above 65535 survive.
    DWORD a = 0, b = 0;
    ::SendMessage(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    nStartChar = static_cast<int>(a);
    nEndChar = static_cast<int>(b);
}
void CEdit::ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo)
{
    ::SendMessage(m_hWnd, EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
}
void CEdit::SetLimitText(UINT nMax) { ::SendMessage(m_hWnd, EM_SETLIMITTEXT, nMax, 0); }
UINT CEdit::GetLimitText() const { return static_cast<UINT>(::SendMessage(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
void CEdit::SetPasswordChar(TCHAR ch) { ::SendMessage(m_hWnd, EM_SETPASSWORDCHAR, ch, 0); }
BOOL CEdit::SetReadOnly(BOOL bReadOnly)
{
    return static_cast<BOOL>(::SendMessage(m_hWnd, EM_SETREADONLY, static_cast<WPARAM>(bReadOnly), 0));
}
BOOL CEdit::GetModify() const { return static_cast<BOOL>(::SendMessage(m_hWnd, EM_GETMODIFY, 0, 0)); }
void CEdit::SetModify(BOOL bModified) { ::SendMessage(m_hWnd, EM_SETMODIFY, static_cast<WPARAM>(bModified), 0); }
// Sends the message that DefProc handles with QLineEdit::del.
void CEdit::Clear() { ::SendMessage(m_hWnd, 0x0303, 0, 0); }
