// Static controls: the emulated "Static" class and CStatic.
#include "platform/ui/static.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Holds the state of one "Static" window: its image handle, which is kept here rather than in
// WindowImpl. DefProc looks up the window again on every message and returns 0 once the handle no
// longer exists.
class StaticState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        WindowImpl* w = Find(h);
        if (!w)
            return 0;
        // SS_BITMAP, SS_OWNERDRAW and the other SS_ types are values inside SS_TYPEMASK, not
        // separate bits, so Paint compares the masked type with == instead of testing flags.
        const DWORD type = w->style & SS_TYPEMASK;
        switch (message) {
            case WM_NCHITTEST:
                // Clicks pass through to the parent unless the static notifies.
                if (!(w->style & SS_NOTIFY))
                    return HTTRANSPARENT;
                return DefWindowProcBase(h, message, wParam, lParam);
            case WM_LBUTTONDOWN:
                // The notification is a WM_COMMAND with the control id in the low word and
                // STN_CLICKED in the high word. Without SS_NOTIFY the click is swallowed, and
                // WM_NCHITTEST above has already made such a static transparent to the mouse.
                if ((w->style & SS_NOTIFY) && w->parent)
                    ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), STN_CLICKED),
                                  reinterpret_cast<LPARAM>(h));
                return 0;
            case WM_LBUTTONDBLCLK:
                // Double clicks reach this case only because RegisterStaticClass sets dblClicks.
                if ((w->style & SS_NOTIFY) && w->parent)
                    ::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), STN_DBLCLK),
                                  reinterpret_cast<LPARAM>(h));
                return 0;
            case STM_SETIMAGE:
            case STM_SETICON: {
                // Both message pairs share the single m_image slot, so setting an icon replaces a
                // bitmap and the reverse. The previous handle goes back to the caller and is not
                // deleted here.
                HGDIOBJ old = m_image;
                // STM_SETICON carries the handle in wParam. STM_SETIMAGE carries it in lParam, and
                // its wParam (the image type) is ignored.
                m_image = reinterpret_cast<HGDIOBJ>(message == STM_SETICON ? wParam : lParam);
                InvalidateClient(w, true);
                return reinterpret_cast<LRESULT>(old);
            }
            case STM_GETIMAGE:
            case STM_GETICON: return reinterpret_cast<LRESULT>(m_image);
            case WM_ENABLE: InvalidateClient(w, true); return 0;
            // Erasing is skipped because Paint fills the background itself, with the brush from
            // WM_CTLCOLORSTATIC.
            case WM_ERASEBKGND: return TRUE;
            case WM_GETDLGCODE: return DLGC_STATIC;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC hdc = ::BeginPaint(h, &ps);
                if (hdc)
                    Paint(w, hdc, type);
                ::EndPaint(h, &ps);
                return 0;
            }
            default: return DefWindowProcBase(h, message, wParam, lParam);
        }
    }

private:
    void Paint(WindowImpl* w, HDC hdc, DWORD type)
    {
        const HWND h = w->hwnd;
        CDC* dc = CDC::FromHandle(hdc);
        CRect rc;
        ::GetClientRect(h, &rc);
        // An owner-drawn static leaves all drawing to the parent. The parent gets the whole client
        // rectangle, itemID 0 and ODS_DISABLED when the window is disabled.
        if (type == SS_OWNERDRAW) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_STATIC;
            dis.CtlID = w->id;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (w->style & WS_DISABLED) ? UINT(ODS_DISABLED) : 0u;
            dis.hwndItem = h;
            dis.hDC = hdc;
            dis.rcItem = rc;
            if (w->parent)
                ::SendMessage(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
            return;
        }
        if (type == SS_BLACKRECT || type == SS_WHITERECT) {
            dc->FillSolidRect(rc, type == SS_BLACKRECT ? RGB(0, 0, 0) : RGB(255, 255, 255));
            return;
        }
        // The parent answers WM_CTLCOLORSTATIC synchronously and may destroy this window
        // meanwhile, so w is looked up again before it is touched. The parent also sets the text
        // colour on hdc during that call.
        HBRUSH brush = SendCtlColor(h, hdc, WM_CTLCOLORSTATIC);
        if (!(w = Find(h)))
            return;
        if (brush)
            dc->FillRect(rc, CBrush::FromHandle(brush));
        if (type == SS_BITMAP || type == SS_ICON) {
            // The handle is drawn as a bitmap only if the GDI table knows it as one; any other
            // non-null handle is drawn as an icon. Centring example: a 100x40 client and a 32x16
            // bitmap give x = 34, y = 12. A bitmap larger than the client gets negative offsets
            // and is clipped evenly.
            if (auto bmp = GdiLookupAs<GdiBitmap>(m_image, OBJ_BITMAP)) {
                CDC mem;
                mem.CreateCompatibleDC(dc);
                CBitmap* old = mem.SelectObject(CBitmap::FromHandle(static_cast<HBITMAP>(m_image)));
                const int bw = bmp->image.width(), bh = bmp->image.height();
                int x = 0, y = 0;
                if (w->style & SS_CENTERIMAGE) {
                    x = (rc.Width() - bw) / 2;
                    y = (rc.Height() - bh) / 2;
                }
                dc->BitBlt(x, y, bw, bh, &mem, 0, 0, SRCCOPY);
                mem.SelectObject(old);
            } else if (m_image) {
                dc->DrawIcon(0, 0, static_cast<HICON>(m_image));
            }
            return;
        }
        CFont* oldFont = dc->SelectObject(CFont::FromHandle(w->font ? w->font : DefaultGuiFont()));
        UINT fmt = DT_EXPANDTABS;
        if (type == SS_CENTER)
            fmt |= DT_CENTER;
        else if (type == SS_RIGHT)
            fmt |= DT_RIGHT;
        // DrawText centres vertically only on a single line, so SS_CENTERIMAGE forces
        // DT_SINGLELINE even for the types that would otherwise wrap.
        if (w->style & SS_CENTERIMAGE)
            fmt |= DT_VCENTER | DT_SINGLELINE;
        else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
            fmt |= DT_SINGLELINE;
        else
            fmt |= DT_WORDBREAK;
        if (w->style & SS_NOPREFIX)
            fmt |= DT_NOPREFIX;
        // Enabled text keeps whatever colour the parent chose in WM_CTLCOLORSTATIC.
        if (w->style & WS_DISABLED)
            dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc->DrawText(w->text, rc, fmt);
        dc->SelectObject(oldFont);
    }

    HGDIOBJ m_image = nullptr;
};

}  // namespace

void RegisterStaticClass()
{
    WindowClassInfo info;
    info.makeState = [] { return std::make_unique<StaticState>(); };
    info.makeObject = [] { return new CStatic; };
    // This flag turns a second press into WM_LBUTTONDBLCLK, which SS_NOTIFY statics report as
    // STN_DBLCLK.
    info.dblClicks = true;
    RegisterWindowClass(WC_STATIC, info);
}

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CStatic, CWnd)

BOOL CStatic::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_STATIC, lpszText, dwStyle, rect, pParentWnd, nID);
}
HBITMAP CStatic::SetBitmap(HBITMAP hBitmap)
{
    return reinterpret_cast<HBITMAP>(
        ::SendMessage(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
}
HBITMAP CStatic::GetBitmap() const
{
    return reinterpret_cast<HBITMAP>(::SendMessage(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
}
HICON CStatic::SetIcon(HICON hIcon)
{
    return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0));
}
HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_GETICON, 0, 0)); }
