// Buttons: the emulated "Button" class (push, check, radio, group and owner-drawn buttons),
// CButton and CBitmapButton.
#include "platform/ui/button.h"

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Per-window state and window procedure of one "Button" window; RegisterButtonClass makes a fresh
// one for each window of the class. Mouse tracking and the held space key are separate flags, but
// both drive m_pushed, which Paint draws as the sunken or selected look and BM_GETSTATE reports as
// BST_PUSHED.
class ButtonState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Runs the click: updates m_check for the auto styles, repaints, then sends BN_CLICKED to the
    // parent.
    void Click(HWND h);
    void Paint(HWND h, HDC hdc);
    static void Repaint(HWND h)
    {
        if (WindowImpl* w = Find(h))
            InvalidateClient(w, false);
    }

    // The check state returned by BM_GETCHECK and drawn by Paint: BST_UNCHECKED, BST_CHECKED or
    // BST_INDETERMINATE.
    int m_check = BST_UNCHECKED;
    bool m_pushed = false;
    // True from a left-button press on this button until its release, or until another window
    // takes the capture.
    bool m_tracking = false;
    bool m_spaceDown = false;
    // The handle last given by BM_SETIMAGE. It is only stored, returned and drawn (when it is a
    // bitmap); this code never deletes it.
    HGDIOBJ m_image = nullptr;
};

// Only the BS_TYPEMASK bits pick the button type; option bits such as BS_LEFTTEXT and BS_MULTILINE
// lie outside it.
DWORD TypeOf(WindowImpl* w) { return w->style & BS_TYPEMASK; }

// These types are drawn as a box or circle beside their text; push, owner-drawn and group-box
// buttons take other branches in Paint.
bool IsCheckLike(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ||
        type == BS_3STATE || type == BS_AUTO3STATE;
}

// Only auto styles change m_check. Auto 3-state cycles unchecked → checked → indeterminate →
// unchecked through (m_check + 1) % 3. An auto check box turns an indeterminate state into
// checked. An auto radio button only checks itself; other buttons are not unchecked here. Plain
// check boxes and radio buttons leave the state to the parent.
void ButtonState::Click(HWND h)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    switch (TypeOf(w)) {
        case BS_AUTOCHECKBOX: m_check = m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
        case BS_AUTO3STATE: m_check = (m_check + 1) % 3; break;
        case BS_AUTORADIOBUTTON: m_check = BST_CHECKED; break;
        default: break;
    }
    Repaint(h);
    // BN_CLICKED is sent, not posted, so the parent handles it before Click returns. Windows that
    // are not children, or have no parent, notify nobody.
    if (w->IsChild() && w->parent)
        ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), BN_CLICKED),
                      reinterpret_cast<LPARAM>(h));
}

LRESULT ButtonState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    const DWORD type = TypeOf(w);
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Group boxes ignore presses. A double click counts as another press, so each click of
            // a fast pair still clicks the button.
            if (type == BS_GROUPBOX)
                return 0;
            if (::GetFocus() != h)
                ::SetFocus(h);
            ::SetCapture(h);
            m_tracking = true;
            m_pushed = true;
            Repaint(h);
            return 0;
        case WM_MOUSEMOVE:
            // This check runs only while this button holds the capture. Leaving the client
            // rectangle pops the button up and re-entering pushes it again, with a repaint only on
            // change. Example: with a client width of 75, a pointer at x = 80 clears m_pushed.
            if (m_tracking && ::GetCapture() == h) {
                CRect rc;
                ::GetClientRect(h, &rc);
                const bool inside = rc.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
                if (inside != m_pushed) {
                    m_pushed = inside;
                    Repaint(h);
                }
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!m_tracking)
                return 0;
            // m_tracking is cleared before ReleaseCapture, so the WM_CAPTURECHANGED that the
            // release may cause finds no press to cancel.
            m_tracking = false;
            CRect rc;
            ::GetClientRect(h, &rc);
            // The click fires only if the button still looked pushed and the release point lies
            // inside the client rectangle; this is read before m_pushed is cleared.
            const bool was = m_pushed && rc.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            m_pushed = false;
            if (::GetCapture() == h)
                ::ReleaseCapture();
            Repaint(h);
            if (was)
                Click(h);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // lParam names the window gaining the capture. When another window takes the mouse,
            // the press ends without a click.
            if (m_tracking && reinterpret_cast<HWND>(lParam) != h) {
                m_tracking = false;
                m_pushed = false;
                Repaint(h);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                m_spaceDown = true;
                m_pushed = true;
                Repaint(h);
            }
            return 0;
        case WM_KEYUP:
            // Only a space press that began on this button clicks it. Auto-repeated WM_KEYDOWN
            // messages only set the same flags again.
            if (wParam == VK_SPACE && m_spaceDown) {
                m_spaceDown = false;
                m_pushed = false;
                Repaint(h);
                Click(h);
            }
            return 0;
        // These codes tell the dialog manager which buttons are default or non-default push
        // buttons and which are radio buttons. Group boxes report themselves as static.
        case WM_GETDLGCODE:
            if (type == BS_DEFPUSHBUTTON)
                return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
                return DLGC_BUTTON | DLGC_RADIOBUTTON;
            return type == BS_GROUPBOX ? DLGC_STATIC : DLGC_BUTTON;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Losing focus while space is held cancels the keyboard press without a click. Both
            // focus changes repaint because the focus rectangle and the black default frame depend
            // on focus.
            if (message == WM_KILLFOCUS && m_spaceDown) {
                m_spaceDown = false;
                m_pushed = false;
            }
            Repaint(h);
            return 0;
        case WM_ENABLE: Repaint(h); return 0;
        case BM_GETCHECK: return m_check;
        case BM_SETCHECK:
            // The comparison uses the raw value, but only the low two bits are stored; for
            // example, wParam 5 stores 1.
            if (static_cast<int>(wParam) != m_check) {
                m_check = static_cast<int>(wParam) & 3;
                Repaint(h);
            }
            return 0;
        case BM_GETSTATE:
            return m_check | (m_pushed ? UINT(BST_PUSHED) : 0u) | (::GetFocus() == h ? UINT(BST_FOCUS) : 0u);
        case BM_SETSTATE:
            // Any nonzero wParam counts as highlighted.
            if (static_cast<bool>(wParam) != m_pushed) {
                m_pushed = wParam != 0;
                Repaint(h);
            }
            return 0;
        case BM_SETSTYLE:
            // Only the low word (button type and BS_* options) is replaced, so window styles in
            // the high word are kept. A nonzero lParam asks for a repaint.
            w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF);
            if (lParam)
                Repaint(h);
            return 0;
        case BM_CLICK: Click(h); return 0;
        case BM_SETIMAGE: {
            // The previous handle is returned. The image type in wParam is not checked.
            HGDIOBJ old = m_image;
            m_image = reinterpret_cast<HGDIOBJ>(lParam);
            Repaint(h);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE: return reinterpret_cast<LRESULT>(m_image);
        // The background is painted by Paint instead: always for push buttons, and for check-like
        // buttons and group boxes only when the parent returns a brush.
        case WM_ERASEBKGND: return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(h, &ps);
            if (hdc)
                Paint(h, hdc);
            ::EndPaint(h, &ps);
            return 0;
        }
        default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

// Column x + i gets three pixels starting at yy. yy runs y+2, y+3, y+4, y+3, y+2, y+1, y for the
// seven columns, so the tick dips at the third column and fits a 7×7 square at (x, y). With the
// 13-pixel box offset by 3, it stays inside the sunken edge.
void DrawCheckMark(CDC& dc, int x, int y, COLORREF c)
{
    // A 7-pixel tick, three pixels thick.
    int yy = y + 2;
    for (int i = 0; i < 7; ++i) {
        for (int k = 0; k < 3; ++k)
            dc.SetPixel(x + i, yy + k, c);
        if (i < 2)
            ++yy;
        else
            --yy;
    }
}

void ButtonState::Paint(HWND h, HDC hdc)
{
    WindowImpl* w = Find(h);
    CDC* dc = CDC::FromHandle(hdc);
    if (!w || !dc)
        return;
    const DWORD type = TypeOf(w);
    CRect rc;
    ::GetClientRect(h, &rc);
    const bool disabled = (w->style & WS_DISABLED) != 0;
    const bool focus = ::GetFocus() == h;
    // Owner-drawn buttons return before any font is selected, so nothing needs restoring. Without
    // a parent they draw nothing.
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = w->id;
        dis.itemAction = ODA_DRAWENTIRE;
        // CBitmapButton::DrawItem picks its bitmap from these ODS flags.
        dis.itemState = (m_pushed ? UINT(ODS_SELECTED) : 0u) | (focus ? UINT(ODS_FOCUS) : 0u) |
            (disabled ? UINT(ODS_DISABLED) : 0u);
        dis.hwndItem = h;
        dis.hDC = hdc;
        dis.rcItem = rc;
        if (w->parent)
            ::SendMessage(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    CFont* oldFont = dc->SelectObject(CFont::FromHandle(w->font ? w->font : DefaultGuiFont()));
    const CString text = w->text;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        // The parent may set DC colours here. The face itself is always filled with COLOR_BTNFACE.
        SendCtlColor(h, hdc, WM_CTLCOLORBTN);
        dc->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        CRect e(rc);
        // A default or focused push button gets an extra one-pixel black frame, and its bevel
        // moves one pixel inward.
        if (type == BS_DEFPUSHBUTTON || focus) {
            dc->Draw3dRect(e, RGB(0, 0, 0), RGB(0, 0, 0));
            e.DeflateRect(1, 1);
        }
        if (m_pushed) {
            dc->Draw3dRect(e, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
        } else {
            dc->DrawEdge(e, EDGE_RAISED, BF_RECT);
        }
        // Content sits 3 pixels inside the client and shifts one pixel right and down while
        // pushed. Example: client (0,0,75,23) gives (3,3,72,20), or (4,4,73,21) when pushed.
        CRect t(rc);
        t.DeflateRect(3, 3);
        if (m_pushed)
            t.OffsetRect(1, 1);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
        // An image that is a bitmap object replaces the text and is centred without scaling.
        // Example: a 16×16 bitmap in that 69×17 area lands at (29,3).
        auto img = GdiLookupAs<GdiBitmap>(m_image, OBJ_BITMAP);
        if (img) {
            CDC mem;
            mem.CreateCompatibleDC(dc);
            CBitmap* old = mem.SelectObject(CBitmap::FromHandle(static_cast<HBITMAP>(m_image)));
            const int bw = img->image.width(), bh = img->image.height();
            dc->BitBlt(t.left + (t.Width() - bw) / 2, t.top + (t.Height() - bh) / 2, bw, bh, &mem, 0, 0, SRCCOPY);
            mem.SelectObject(old);
        } else {
            const UINT fmt = DT_CENTER | ((w->style & BS_MULTILINE) ? DT_WORDBREAK : DT_VCENTER | DT_SINGLELINE);
            dc->DrawText(text, t, fmt);
        }
        if (focus) {
            CRect f(rc);
            f.DeflateRect(4, 4);
            dc->DrawFocusRect(f);
        }
    } else if (IsCheckLike(type)) {
        HBRUSH brush = SendCtlColor(h, hdc, WM_CTLCOLORSTATIC);
        if (brush)
            dc->FillRect(rc, CBrush::FromHandle(brush));
        // BS_LEFTTEXT puts the box at the right edge and the text to its left.
        const bool right = (w->style & BS_LEFTTEXT) != 0;
        const int box = 13;
        const int bx = right ? rc.right - box : rc.left;
        // The 13-pixel box is centred vertically; with a client height of 20, it starts 3 pixels
        // below the top.
        const int by = rc.top + (rc.Height() - box) / 2;
        CRect b(bx, by, bx + box, by + box);
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        // The field turns gray while the button is disabled or pushed, giving feedback during a
        // press.
        const COLORREF field = (disabled || m_pushed) ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255);
        const COLORREF ink = disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0);
        if (radio) {
            CBrush fb(field);
            CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            CBrush* ob = dc->SelectObject(&fb);
            CPen* op = dc->SelectObject(&pen);
            dc->Ellipse(b);
            if (m_check == BST_CHECKED) {
                CBrush dot(ink);
                CPen dp(PS_SOLID, 1, ink);
                dc->SelectObject(&dot);
                dc->SelectObject(&dp);
                dc->Ellipse(b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
            }
            // The original brush and pen are selected back before the local brushes and pens go
            // out of scope.
            dc->SelectObject(ob);
            dc->SelectObject(op);
        } else {
            dc->FillSolidRect(b, field);
            CRect e(b);
            dc->DrawEdge(e, EDGE_SUNKEN, BF_RECT);
            if (m_check == BST_CHECKED)
                DrawCheckMark(*dc, b.left + 3, b.top + 3, ink);
            else if (m_check == BST_INDETERMINATE)
                DrawCheckMark(*dc, b.left + 3, b.top + 3, GetSysColor(COLOR_BTNSHADOW));
        }
        // A 4-pixel gap separates the text from the box, on whichever side the box is.
        CRect t(right ? rc.left : b.right + 4, rc.top, right ? b.left - 4 : rc.right, rc.bottom);
        if (disabled)
            dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        const UINT fmt =
            (right ? DT_RIGHT : DT_LEFT) | ((w->style & BS_MULTILINE) ? DT_WORDBREAK : DT_VCENTER | DT_SINGLELINE);
        // DT_CALCRECT measures the text on a copy, leaving t for drawing. The measured size then
        // centres a focus rectangle with a one-pixel margin on the text line.
        CRect calc(t);
        dc->DrawText(text, calc, fmt | DT_CALCRECT);
        dc->DrawText(text, t, fmt);
        if (focus && !text.IsEmpty()) {
            CRect f(t.left - 1, t.top + (t.Height() - calc.Height()) / 2 - 1, t.left + calc.Width() + 1,
                    t.top + (t.Height() - calc.Height()) / 2 + calc.Height() + 1);
            dc->DrawFocusRect(f);
        }
    } else if (type == BS_GROUPBOX) {
        HBRUSH brush = SendCtlColor(h, hdc, WM_CTLCOLORSTATIC);
        if (brush)
            dc->FillRect(rc, CBrush::FromHandle(brush));
        // The frame starts half a font height down so the caption band, 2 × half high, straddles
        // its top line. The two frames offset by one pixel form an etched line.
        const int half = GetFontMetrics(w->font ? w->font : DefaultGuiFont()).height / 2;
        CRect frame(rc.left, rc.top + half, rc.right, rc.bottom);
        dc->Draw3dRect(frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        frame.DeflateRect(1, 1);
        dc->Draw3dRect(frame, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        if (!text.IsEmpty()) {
            CRect t(rc.left + 8, rc.top, rc.right - 8, rc.top + 2 * half);
            dc->DrawText(text, t, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        }
    }
    dc->SelectObject(oldFont);
}

}  // namespace

// Each WC_BUTTON window gets its own ButtonState; makeObject supplies CButton as its object.
void RegisterButtonClass()
{
    WindowClassInfo info;
    info.makeState = [] { return std::make_unique<ButtonState>(); };
    info.makeObject = [] { return new CButton; };
    RegisterWindowClass(WC_BUTTON, info);
}

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

BOOL CButton::Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_BUTTON, lpszCaption, dwStyle, rect, pParentWnd, nID);
}
int CButton::GetCheck() const { return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK, 0, 0)); }
void CButton::SetCheck(int nCheck) { ::SendMessage(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
UINT CButton::GetState() const { return static_cast<UINT>(::SendMessage(m_hWnd, BM_GETSTATE, 0, 0)); }
void CButton::SetState(BOOL bHighlight) { ::SendMessage(m_hWnd, BM_SETSTATE, static_cast<WPARAM>(bHighlight), 0); }
// This reads the window style directly rather than sending a message.
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) { ::SendMessage(m_hWnd, BM_SETSTYLE, nStyle, bRedraw); }
HBITMAP CButton::SetBitmap(HBITMAP hBitmap)
{
    return reinterpret_cast<HBITMAP>(
        ::SendMessage(m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
}
HBITMAP CButton::GetBitmap() const
{
    return reinterpret_cast<HBITMAP>(::SendMessage(m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0));
}
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
// WM_DRAWITEM reflected to this button goes to DrawItem and reports TRUE; other notifications go
// to CWnd.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}

// All four bitmaps are deleted first. A failed normal bitmap returns FALSE with none loaded.
// Optional IDs of 0 are skipped, and a failed optional load still lets the rest load but makes the
// result FALSE.
BOOL CBitmapButton::LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel, UINT nIDBitmapResourceFocus,
                                UINT nIDBitmapResourceDisabled)
{
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!m_bitmap.LoadBitmap(nIDBitmapResource))
        return FALSE;
    BOOL ok = TRUE;
    if (nIDBitmapResourceSel && !m_bitmapSel.LoadBitmap(nIDBitmapResourceSel))
        ok = FALSE;
    if (nIDBitmapResourceFocus && !m_bitmapFocus.LoadBitmap(nIDBitmapResourceFocus))
        ok = FALSE;
    if (nIDBitmapResourceDisabled && !m_bitmapDisabled.LoadBitmap(nIDBitmapResourceDisabled))
        ok = FALSE;
    return ok;
}

BOOL CBitmapButton::AutoLoad(UINT nID, CWnd* pParent) { return SubclassDlgItem(nID, pParent); }

void CBitmapButton::SizeToContent()
{
    BITMAP bm{};
    // The window is resized to the normal bitmap, keeping its position. Nothing changes when no
    // normal bitmap is loaded.
    if (m_bitmap.GetBitmap(&bm))
        SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    // The priority is selected, then focus, then disabled, each only when that bitmap is loaded;
    // otherwise the normal bitmap is used. Example: a pushed, focused button with no selected
    // bitmap shows the focus bitmap.
    CBitmap* pBitmap = &m_bitmap;
    const UINT state = lpDIS->itemState;
    if ((state & ODS_SELECTED) && m_bitmapSel.m_hObject)
        pBitmap = &m_bitmapSel;
    else if ((state & ODS_FOCUS) && m_bitmapFocus.m_hObject)
        pBitmap = &m_bitmapFocus;
    else if ((state & ODS_DISABLED) && m_bitmapDisabled.m_hObject)
        pBitmap = &m_bitmapDisabled;
    if (!pBitmap->m_hObject)
        return;
    CDC* pDC = CDC::FromHandle(lpDIS->hDC);
    CDC memDC;
    memDC.CreateCompatibleDC(pDC);
    CBitmap* pOld = memDC.SelectObject(pBitmap);
    const CRect rect(lpDIS->rcItem);
    // The bitmap is copied 1:1 from its top-left corner without stretching; any part beyond rcItem
    // is not drawn.
    pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(pOld);
}
