// Painting of windows: invalid regions, WM_PAINT and WM_NCPAINT, the default frame and caption,
// and the paint, client and window contexts.
#include <QWidget>

#include <set>

#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Handles whose windows are hidden stay in this set until they are shown or destroyed. Handles for
// destroyed windows are removed only by DispatchAllPaints.
std::set<HWND> g_dirty;  // ordered by handle: parents (made first) paint before their children

// Every bit of the WS_CAPTION mask must be set, so a style that carries only part of that mask
// gets no caption band.
bool HasCaption(const WindowImpl* w) { return (w->style & WS_CAPTION) == WS_CAPTION; }

// Caption band and caption buttons in window coordinates.
struct CaptionLayout {
    CRect band;
    CRect close;
    CRect max;
    CRect min;
};

// Without a caption, every rectangle stays empty, and callers test for that with IsRectEmpty. The
// band fills the width inside the frame and is one row short of SM_CYCAPTION. Close needs
// WS_SYSMENU, and max and min appear only next to close. Example with frame 4, width 200, caption
// 18 and SM_CXSIZE 18: band (4,4,196,21), buttons 16x13, close (178,6,194,19), max (160,6,176,19),
// min (144,6,160,19).
CaptionLayout LayoutCaption(const WindowImpl* w)
{
    CaptionLayout c;
    if (!HasCaption(w))
        return c;
    const int f = w->FrameWidth();
    const int cy = GetSystemMetrics(SM_CYCAPTION);
    c.band = CRect(f, f, w->rect.Width() - f, f + cy - 1);
    const int bw = GetSystemMetrics(SM_CXSIZE) - 2, bh = cy - 5;
    if (w->style & WS_SYSMENU) {
        c.close = CRect(c.band.right - 2 - bw, c.band.top + 2, c.band.right - 2, c.band.top + 2 + bh);
        if (w->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
            c.max = CRect(c.close.left - 2 - bw, c.close.top, c.close.left - 2, c.close.bottom);
            c.min = CRect(c.max.left - bw, c.close.top, c.max.left, c.close.bottom);
        }
    }
    return c;
}

// kind 0 draws the close glyph, 1 the maximize glyph, and any other value the minimize glyph. An
// empty rectangle, meaning the style has no such button, draws nothing.
void DrawCaptionButton(CDC& dc, const CRect& r, int kind)
{
    if (r.IsRectEmpty())
        return;
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    // DrawEdge gets a copy, so r stays unchanged for finding the glyph's centre.
    CRect e(r);
    dc.DrawEdge(e, EDGE_RAISED, BF_RECT);
    const COLORREF ink = RGB(0, 0, 0);
    const CPoint c = r.CenterPoint();
    if (kind == 0) {  // close: an x
        // The x is two diagonals of seven steps. Each pixel is doubled one to the right, which
        // gives a 2-pixel stroke.
        for (int i = -3; i <= 3; ++i) {
            dc.SetPixel(c.x + i, c.y + i, ink);
            dc.SetPixel(c.x + i + 1, c.y + i, ink);
            dc.SetPixel(c.x + i, c.y - i, ink);
            dc.SetPixel(c.x + i + 1, c.y - i, ink);
        }
    } else if (kind == 1) {  // maximize: a box
        // The outline is 9x8, and its top edge is thickened to 2 pixels to act as a title bar.
        dc.FillSolidRect(c.x - 4, c.y - 4, 9, 2, ink);
        dc.Draw3dRect(c.x - 4, c.y - 4, 9, 8, ink, ink);
    } else {  // minimize: a bar
        dc.FillSolidRect(c.x - 4, c.y + 2, 6, 2, ink);
    }
}

}  // namespace

// Draws in window coordinates through a context that covers the whole window. Windows whose insets
// are all zero get nothing. A frame of width 1 is one line in COLOR_WINDOWFRAME. A frame of 2 or
// more is a raised 2-pixel edge plus frame-2 rings of button face, so a frame of 4 is the edge and
// two rings.
void DrawDefaultNonClient(WindowImpl* w)
{
    const CRect ins = w->NonClientInsets();
    if (ins.IsRectNull())
        return;
    HDC hdc = MakeWindowDC(w->hwnd, DC_WINDOW, nullptr);
    CDC* dc = CDC::FromHandle(hdc);
    if (!dc)
        return;
    CRect r(0, 0, w->rect.Width(), w->rect.Height());
    const int frame = w->FrameWidth();
    const int edge = w->EdgeWidth();
    if (frame == 1) {
        dc->Draw3dRect(r, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
        r.DeflateRect(1, 1);
    } else if (frame >= 2) {
        // BF_ADJUST shrinks r past the edge, so the rings that follow are drawn inside it.
        dc->DrawEdge(r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        for (int i = 2; i < frame; ++i) {
            dc->Draw3dRect(r, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
            r.DeflateRect(1, 1);
        }
    }
    if (HasCaption(w)) {
        const CaptionLayout c = LayoutCaption(w);
        const bool active = g_hwndActive == w->hwnd;
        dc->FillSolidRect(c.band, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        // The row at band.bottom, just below the filled band, becomes a button-face separator.
        // Band and separator together take the full SM_CYCAPTION rows.
        dc->FillSolidRect(c.band.left, c.band.bottom, c.band.Width(), 1, GetSysColor(COLOR_BTNFACE));
        // The stock system font is used for the title, and the previous font is selected back once
        // the text is drawn.
        CFont* old = dc->SelectObject(CFont::FromHandle(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))));
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        // The title runs from 4 pixels into the band to 2 pixels before the leftmost button that
        // exists: min, else close, else the end of the band.
        CRect text(c.band.left + 4, c.band.top,
                   (c.min.IsRectEmpty() ? (c.close.IsRectEmpty() ? c.band.right : c.close.left) : c.min.left) - 2,
                   c.band.bottom);
        dc->DrawText(w->text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        dc->SelectObject(old);
        DrawCaptionButton(*dc, c.close, 0);
        DrawCaptionButton(*dc, c.max, 1);
        DrawCaptionButton(*dc, c.min, 2);
        r.top = c.band.bottom + 1;
    }
    if (edge) {
        // The client edge is drawn just outside the client rectangle. WS_EX_CLIENTEDGE gets the
        // full sunken edge; otherwise only the outer sunken line is drawn.
        CRect e = w->ClientRectInWindow();
        e.InflateRect(edge, edge);
        dc->DrawEdge(e, (w->exStyle & WS_EX_CLIENTEDGE) ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
    }
    ReleaseWindowDC(hdc);
}

// Converts the screen point to window coordinates first. The order of tests matters: outside the
// window, then client, then the caption band and its buttons. Any other point in the non-client
// area is HTBORDER, with no distinction between sides or corners.
int HitTestDefault(WindowImpl* w, CPoint screenPt)
{
    const CPoint pt = screenPt - WindowOriginOnScreen(w);
    const CRect whole(0, 0, w->rect.Width(), w->rect.Height());
    if (!whole.PtInRect(pt))
        return HTNOWHERE;
    if (w->ClientRectInWindow().PtInRect(pt))
        return HTCLIENT;
    const CaptionLayout c = LayoutCaption(w);
    // The test rectangle reaches one row past the band, so the separator row counts as caption
    // too.
    if (!c.band.IsRectEmpty() && CRect(c.band.left, c.band.top, c.band.right, c.band.bottom + 1).PtInRect(pt)) {
        if (c.close.PtInRect(pt))
            return HTCLOSE;
        if (c.max.PtInRect(pt))
            return HTMAXBUTTON;
        if (c.min.PtInRect(pt))
            return HTMINBUTTON;
        return HTCAPTION;
    }
    return HTBORDER;
}

// rgn is in client coordinates and is clipped to the client size with origin 0,0. Example: client
// 100x50 and rectangle (80,40,120,60) leave (80,40,100,50). Native windows are repainted through
// Qt. Other windows join g_dirty and wait for DispatchAllPaints.
void InvalidateInternal(WindowImpl* w, const QRegion& rgn, bool erase)
{
    const QRegion clipped = rgn.intersected(QRect(QPoint(0, 0), ToQRect(w->ClientRectInWindow()).size()));
    // An empty result still marks the window when a frame paint is pending, so that paint is not
    // lost.
    if (clipped.isEmpty() && !w->ncPaintNeeded)
        return;
    // Regions and the erase flag accumulate until BeginPaint, ValidateRect or DispatchPaint clears
    // them.
    w->updateRgn = w->updateRgn.united(clipped);
    if (erase)
        w->eraseNeeded = true;
    if (w->native) {
        if (w->widget)
            w->widget->update();
        return;
    }
    g_dirty.insert(w->hwnd);
    NotifyPaintPending();
}

void InvalidateClient(WindowImpl* w, bool erase)
{
    InvalidateInternal(w, QRegion(QRect(QPoint(0, 0), ToQRect(w->ClientRectInWindow()).size())), erase);
}

// Hidden dirty windows do not count, so they wait until they become visible.
bool HasPendingPaints()
{
    for (HWND h : g_dirty)
        if (IsWindowVisible(h))
            return true;
    return false;
}

// Paints the frame first, then the client, each through the window procedure. After each call the
// window is looked up again, because a handler may destroy it and leave w dangling. rcRefresh is
// in window coordinates. Example: client at (4,23) with an update box of 30x20 at (10,10)
// refreshes 30x20 at (14,33).
void DispatchPaint(WindowImpl* w)
{
    const HWND h = w->hwnd;
    if (!IsWindowVisible(h))
        return;
    // The window leaves the set before its handlers run. Invalidating it while painting puts it
    // back for a later round.
    g_dirty.erase(h);
    // The screen shows again what was to be painted, not the whole window.
    QRect rcRefresh;
    if (w->ncPaintNeeded) {
        w->ncPaintNeeded = false;
        rcRefresh = QRect(0, 0, w->rect.Width(), w->rect.Height());
        CallWindowProcOf(h, WM_NCPAINT, 1, 0);
        if (!(w = Find(h)))
            return;
    }
    if (!w->updateRgn.isEmpty()) {
        const CRect client = w->ClientRectInWindow();
        rcRefresh = rcRefresh.united(w->updateRgn.boundingRect().translated(client.left, client.top));
        CallWindowProcOf(h, WM_PAINT, 0, 0);
        if (!(w = Find(h)))
            return;
        // A handler that painted nothing is not asked again.
        w->updateRgn = QRegion();
        w->eraseNeeded = false;
    }
    ScreenRefresh(w, rcRefresh);
}

int DispatchAllPaints()
{
    int n = 0;
    // Windows invalidated while painting are painted in the same round.
    for (int guard = 0; guard < 64; ++guard) {
        std::vector<HWND> todo;
        for (HWND h : g_dirty)
            if (IsWindowVisible(h))
                todo.push_back(h);
        if (todo.empty())
            break;
        for (HWND h : todo) {
            WindowImpl* w = Find(h);
            if (!w) {
                g_dirty.erase(h);
                continue;
            }
            DispatchPaint(w);
            ++n;
        }
    }
    for (auto it = g_dirty.begin(); it != g_dirty.end();)
        it = Exists(*it) ? std::next(it) : g_dirty.erase(it);
    return n;
}

}  // namespace vx

using namespace vx;

// Returns null for an unknown window, a null PAINTSTRUCT, or when IsUi() is false. It takes over
// the update region and erase flag and clears them, so a second call sees an empty region. The
// context is clipped to that region in window coordinates, while rcPaint keeps its bounding box in
// client coordinates.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !lpPaint || !IsUi())
        return nullptr;
    // A pending frame of a non-native window is painted before the client, so the frame sits under
    // the client drawing.
    if (w->ncPaintNeeded && !w->native) {
        w->ncPaintNeeded = false;
        CallWindowProcOf(hWnd, WM_NCPAINT, 1, 0);
        if (!(w = Find(hWnd)))
            return nullptr;
    }
    const CRect client = w->ClientRectInWindow();
    const QRegion rgn = w->updateRgn.intersected(QRect(QPoint(0, 0), ToQRect(client).size()));
    const bool erase = w->eraseNeeded;
    w->updateRgn = QRegion();
    w->eraseNeeded = false;
    g_dirty.erase(hWnd);
    const QRegion inWindow = rgn.translated(client.left, client.top);
    HDC hdc = MakeWindowDC(hWnd, DC_PAINT, &inWindow);
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = rgn.isEmpty() ? CRect() : FromQRect(rgn.boundingRect());
    lpPaint->fErase = FALSE;
    // A nonzero WM_ERASEBKGND result means the background was erased. A zero result leaves fErase
    // TRUE so the caller erases.
    if (erase) {
        const LRESULT done = ::SendMessage(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
        lpPaint->fErase = done ? FALSE : TRUE;
    }
    return hdc;
}

// Releases the context even when the window is gone. The screen refresh covers only rcPaint,
// translated from client to window coordinates.
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (!lpPaint)
        return FALSE;
    ReleaseWindowDC(lpPaint->hdc);
    if (WindowImpl* w = Find(hWnd)) {
        const CRect client = w->ClientRectInWindow();
        ScreenRefresh(w, ToQRect(lpPaint->rcPaint).translated(client.left, client.top));
    }
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    // lpRect is in client coordinates; a null rectangle invalidates the whole client area.
    if (lpRect)
        InvalidateInternal(w, QRegion(ToQRect(CRect(lpRect))), bErase != 0);
    else
        InvalidateClient(w, bErase != 0);
    return TRUE;
}

// A null rectangle clears both the region and the erase flag, while a rectangle only subtracts
// from the region. The window leaves g_dirty only when neither client nor frame painting remains.
BOOL ValidateRect(HWND hWnd, const RECT* lpRect)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return FALSE;
    if (!lpRect) {
        w->updateRgn = QRegion();
        w->eraseNeeded = false;
    } else {
        w->updateRgn = w->updateRgn.subtracted(QRegion(ToQRect(CRect(lpRect))));
    }
    if (w->updateRgn.isEmpty() && !w->ncPaintNeeded)
        g_dirty.erase(hWnd);
    return TRUE;
}

// Native windows are repainted at once by QWidget::repaint. Other windows are painted
// synchronously, and only when something is pending.
BOOL UpdateWindow(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    if (w->native) {
        if (w->widget)
            w->widget->repaint();
        return TRUE;
    }
    if (!w->updateRgn.isEmpty() || w->ncPaintNeeded)
        DispatchPaint(w);
    return TRUE;
}

// The region defaults to the whole client. hrgnUpdate takes precedence over lprcUpdate, and a
// handle that is not a region leaves the whole client. RDW_VALIDATE subtracts from the region but
// does not remove the window from g_dirty.
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    const QRect all(QPoint(0, 0), ToQRect(w->ClientRectInWindow()).size());
    QRegion rgn(all);
    if (hrgnUpdate) {
        if (auto r = GdiLookupAs<GdiRgn>(hrgnUpdate, OBJ_REGION))
            rgn = r->region;
    } else if (lprcUpdate) {
        rgn = QRegion(ToQRect(CRect(lprcUpdate)));
    }
    if (flags & RDW_FRAME) {
        w->ncPaintNeeded = true;
        g_dirty.insert(hWnd);
        NotifyPaintPending();
    }
    if (flags & RDW_INVALIDATE)
        InvalidateInternal(w, rgn, (flags & RDW_ERASE) != 0);
    if (flags & RDW_VALIDATE) {
        w->updateRgn = w->updateRgn.subtracted(rgn);
        if (flags & RDW_NOERASE)
            w->eraseNeeded = false;
    }
    // The child list is copied before recursing, since painting can change or destroy w. Children
    // get the flags without the immediate-update bits, so every window is invalidated before any
    // is painted, parent first.
    const std::vector<HWND> kids = w->children;
    if (flags & RDW_ALLCHILDREN)
        for (HWND c : kids)
            ::RedrawWindow(c, nullptr, nullptr, flags & ~(RDW_UPDATENOW | RDW_ERASENOW));
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        ::UpdateWindow(hWnd);
        if (flags & RDW_ALLCHILDREN)
            for (HWND c : kids)
                ::UpdateWindow(c);
    }
    return TRUE;
}

// bErase is not used. The rectangle is the region's bounding box in client coordinates. A window
// with only a frame paint pending reports FALSE.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return FALSE;
    if (lpRect)
        *lpRect = w->updateRgn.isEmpty() ? CRect() : FromQRect(w->updateRgn.boundingRect());
    return w->updateRgn.isEmpty() ? FALSE : TRUE;
}

// --- The contexts of a window -----------------------------------------------------------------------------------
CPaintDC::CPaintDC(CWnd* pWnd) : m_ps{}, m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    // When BeginPaint fails, no context is attached, and the destructor then skips EndPaint.
    if (HDC h = ::BeginPaint(m_hWnd, &m_ps))
        Attach(h);
}

CPaintDC::~CPaintDC()
{
    if (m_hDC) {
        // Detach comes first so the CDC no longer holds the handle that EndPaint releases.
        Detach();
        ::EndPaint(m_hWnd, &m_ps);
    }
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    // Paired with ReleaseDC in the destructor, which gets the handle that Detach returns.
    if (HDC h = ::GetDC(m_hWnd))
        Attach(h);
}

CClientDC::~CClientDC()
{
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    // Like CClientDC, but the context covers the whole window, frame included.
    if (HDC h = ::GetWindowDC(m_hWnd))
        Attach(h);
}

CWindowDC::~CWindowDC()
{
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}

CDC* CWnd::BeginPaint(LPPAINTSTRUCT lpPaint) { return CDC::FromHandle(::BeginPaint(m_hWnd, lpPaint)); }
void CWnd::EndPaint(LPPAINTSTRUCT lpPaint) { ::EndPaint(m_hWnd, lpPaint); }
