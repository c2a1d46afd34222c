// Scroll bars: the emulated "ScrollBar" class and CScrollBar.
#include "platform/ui/scrollbar.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/dc.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// The shortest thumb drawn. A track shorter than this gets no thumb at all.
constexpr int kMinThumb = 8;

// Lengths along the bar's long axis.
struct BarLayout {
    // Every length is in pixels along the long axis, measured from the bar's start.
    int length = 0;
    int thick = 0;
    int arrow = 0;
    int trackStart = 0;
    int trackEnd = 0;
    int thumbStart = 0;
    int thumbLen = 0;  // 0: no thumb
};

enum class Part { None, ArrowLow, ArrowHigh, PageLow, PageHigh, Thumb };

// One instance per scroll bar window. It holds the range, page and position set by SBM messages
// and the state of a mouse press or thumb drag.
class ScrollBarState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool Vertical(WindowImpl* w) const { return (w->style & SBS_VERT) != 0; }
    // The highest reachable position is m_max - page + 1, with the page taken as at least 1 and
    // the result never below m_min. Example: range 0..100 gives 91 with page 10 and 100 with page
    // 0.
    int MaxPos() const { return std::max(m_min, m_max - std::max<int>(static_cast<int>(m_page), 1) + 1); }
    bool CanScroll() const { return MaxPos() > m_min; }
    int Clamp(int pos) const { return std::clamp(pos, m_min, MaxPos()); }
    BarLayout Layout(WindowImpl* w, int pos) const;
    Part HitPart(WindowImpl* w, CPoint pt) const;
    int PosFromThumb(const BarLayout& l, int thumbStart) const;
    void Notify(HWND h, UINT code, int pos);
    void Paint(HWND h, CDC& dc);
    void DrawArrow(CDC& dc, const CRect& rc, bool vertical, bool high, bool pressed);
    // Queues a repaint of the whole bar without erasing.
    static void Repaint(HWND h)
    {
        if (WindowImpl* w = Find(h))
            InvalidateClient(w, false);
    }

    int m_min = 0;
    int m_max = 100;
    UINT m_page = 0;
    int m_pos = 0;
    // The position shown while dragging. m_pos itself changes only through SBM messages.
    int m_trackPos = 0;
    // The part pressed at button-down. Arrows are drawn sunken while pressed.
    Part m_pressed = Part::None;
    bool m_dragging = false;
    int m_grab = 0;  // mouse offset inside the thumb while dragging
};

// Arrows are squares of the bar's thickness, but never longer than half the bar. The thumb scales
// with page/range and is at least kMinThumb long; without a page it is a square. Example: vertical
// 16x200, range 0..99, page 10 gives arrows 16, track 16..184, thumb 16, span 152; position 45 of
// MaxPos 90 puts the thumb at 16+152*45/90=92.
BarLayout ScrollBarState::Layout(WindowImpl* w, int pos) const
{
    BarLayout l;
    const CSize size = w->ClientRectInWindow().Size();
    const bool vert = Vertical(w);
    l.length = vert ? size.cy : size.cx;
    l.thick = vert ? size.cx : size.cy;
    l.arrow = std::min(l.thick, l.length / 2);
    l.trackStart = l.arrow;
    l.trackEnd = l.length - l.arrow;
    const int trackLen = l.trackEnd - l.trackStart;
    if (!CanScroll() || trackLen < kMinThumb)
        return l;
    const int range = m_max - m_min + 1;
    l.thumbLen = m_page ? std::max(kMinThumb, static_cast<int>(static_cast<long long>(trackLen) * m_page / range))
                        : std::min(l.thick, trackLen);
    l.thumbLen = std::min(l.thumbLen, trackLen);
    const int span = trackLen - l.thumbLen;
    l.thumbStart =
        l.trackStart + static_cast<int>(static_cast<long long>(span) * (Clamp(pos) - m_min) / (MaxPos() - m_min));
    return l;
}

// Uses m_pos even during a drag. Only the long axis is tested, and a track without a thumb reports
// None.
Part ScrollBarState::HitPart(WindowImpl* w, CPoint pt) const
{
    const BarLayout l = Layout(w, m_pos);
    const int at = Vertical(w) ? pt.y : pt.x;
    if (at < 0 || at >= l.length)
        return Part::None;
    if (at < l.trackStart)
        return Part::ArrowLow;
    if (at >= l.trackEnd)
        return Part::ArrowHigh;
    if (l.thumbLen == 0)
        return Part::None;
    if (at < l.thumbStart)
        return Part::PageLow;
    if (at >= l.thumbStart + l.thumbLen)
        return Part::PageHigh;
    return Part::Thumb;
}

// Inverts Layout and rounds to the nearest position. Continuing the Layout example: offset 76,
// steps 90, span 152 gives (13680+152)/304 = 45.
int ScrollBarState::PosFromThumb(const BarLayout& l, int thumbStart) const
{
    const int span = l.trackEnd - l.trackStart - l.thumbLen;
    if (span <= 0)
        return m_min;
    const int offset = std::clamp(thumbStart - l.trackStart, 0, span);
    const long long steps = MaxPos() - m_min;
    return m_min + static_cast<int>((offset * steps * 2 + span) / (2LL * span));
}

// Only a child bar with a parent sends anything. The parent gets the notification code and
// position in wParam and the bar's handle in lParam, which tells it which bar moved.
void ScrollBarState::Notify(HWND h, UINT code, int pos)
{
    WindowImpl* w = Find(h);
    if (!w || !w->IsChild() || !w->parent)
        return;
    const UINT msg = Vertical(w) ? WM_VSCROLL : WM_HSCROLL;
    ::SendMessage(w->parent, msg, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)),
                  reinterpret_cast<LPARAM>(h));
}

LRESULT ScrollBarState::DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(h);
    if (!w)
        return 0;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // A bar that cannot scroll ignores clicks completely.
            if (!CanScroll())
                return 0;
            const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const Part part = HitPart(w, pt);
            if (part == Part::None)
                return 0;
            ::SetCapture(h);
            m_pressed = part;
            const bool vert = Vertical(w);
            switch (part) {
                case Part::ArrowLow:
                    Repaint(h);
                    Notify(h, SB_LINEUP, 0);
                    break;
                case Part::ArrowHigh:
                    Repaint(h);
                    Notify(h, SB_LINEDOWN, 0);
                    break;
                case Part::PageLow: Notify(h, SB_PAGEUP, 0); break;
                case Part::PageHigh: Notify(h, SB_PAGEDOWN, 0); break;
                case Part::Thumb: {
                    const BarLayout l = Layout(w, m_pos);
                    m_dragging = true;
                    m_trackPos = m_pos;
                    // m_grab keeps the click's distance into the thumb, so the thumb does not jump
                    // to the pointer.
                    m_grab = (vert ? pt.y : pt.x) - l.thumbStart;
                    break;
                }
                default: break;
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (m_dragging && ::GetCapture() == h) {
                const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                const BarLayout l = Layout(w, m_pos);
                // The thumb start follows the pointer minus m_grab. Notifications go out only when
                // the rounded position changes.
                const int pos = PosFromThumb(l, (Vertical(w) ? pt.y : pt.x) - m_grab);
                if (pos != m_trackPos) {
                    m_trackPos = pos;
                    Repaint(h);
                    Notify(h, SB_THUMBTRACK, pos);
                }
            }
            return 0;
        // A release after a drag sends SB_THUMBPOSITION with the final track position, then
        // SB_ENDSCROLL. Exists is checked because the parent's handler may destroy the bar.
        case WM_LBUTTONUP: {
            if (m_pressed == Part::None)
                return 0;
            const bool dragged = m_dragging;
            m_pressed = Part::None;
            m_dragging = false;
            if (::GetCapture() == h)
                ::ReleaseCapture();
            Repaint(h);
            if (dragged)
                Notify(h, SB_THUMBPOSITION, m_trackPos);
            if (Exists(h))
                Notify(h, SB_ENDSCROLL, 0);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Capture lost to another window cancels the press without notifying the parent.
            if (reinterpret_cast<HWND>(lParam) != h && m_pressed != Part::None) {
                m_pressed = Part::None;
                m_dragging = false;
                Repaint(h);
            }
            return 0;
        case SBM_SETPOS: {
            const int old = m_pos;
            // The position is clamped. lParam is the redraw flag, and the previous position is
            // returned.
            m_pos = Clamp(static_cast<int>(wParam));
            if (lParam && m_pos != old)
                Repaint(h);
            return old;
        }
        case SBM_GETPOS: return m_pos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            const int old = m_pos;
            m_min = static_cast<int>(wParam);
            // A maximum below the minimum is raised to it, and the position is clamped to the new
            // range. The page is kept as it was.
            m_max = std::max(m_min, static_cast<int>(lParam));
            m_pos = Clamp(m_pos);
            if (message == SBM_SETRANGEREDRAW)
                Repaint(h);
            return old;
        }
        case SBM_GETRANGE:
            if (wParam)
                *reinterpret_cast<int*>(wParam) = m_min;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = m_max;
            return 0;
        case SBM_SETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si)
                return m_pos;
            if (si->fMask & SIF_RANGE) {
                m_min = si->nMin;
                m_max = std::max(si->nMin, si->nMax);
            }
            if (si->fMask & SIF_PAGE)
                m_page = std::min<UINT>(si->nPage, static_cast<UINT>(m_max - m_min + 1));
            if (si->fMask & SIF_POS)
                m_pos = si->nPos;
            m_pos = Clamp(m_pos);
            if (wParam)
                Repaint(h);
            return m_pos;
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si)
                return FALSE;
            if (si->fMask & SIF_RANGE) {
                si->nMin = m_min;
                si->nMax = m_max;
            }
            if (si->fMask & SIF_PAGE)
                si->nPage = m_page;
            if (si->fMask & SIF_POS)
                si->nPos = m_pos;
            if (si->fMask & SIF_TRACKPOS)
                si->nTrackPos = m_dragging ? m_trackPos : m_pos;
            return TRUE;
        }
        case WM_ENABLE: Repaint(h); return 0;
        // Marks the background as erased, so BeginPaint leaves fErase FALSE. Paint fills the track
        // and both arrows itself.
        case WM_ERASEBKGND: return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(h, &ps);
            if (CDC* dc = CDC::FromHandle(hdc))
                Paint(h, *dc);
            ::EndPaint(h, &ps);
            return 0;
        }
        default: return DefWindowProcBase(h, message, wParam, lParam);
    }
}

// Row i of the triangle is 2i+1 pixels wide; for high arrows the order is flipped so the tip
// points toward the bar's end. A 16x16 arrow has rows 1, 3, 5 and 7 wide. Pressed moves the glyph
// one pixel, and a bar that cannot scroll draws it grey.
void ScrollBarState::DrawArrow(CDC& dc, const CRect& rc, bool vertical, bool high, bool pressed)
{
    dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
    CRect edge(rc);
    dc.DrawEdge(edge, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const COLORREF ink = CanScroll() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    // A small filled triangle pointing away from the track.
    const int size = std::max(2, std::min(rc.Width(), rc.Height()) / 4);
    const int cx = (rc.left + rc.right) / 2 + (pressed ? 1 : 0);
    const int cy = (rc.top + rc.bottom) / 2 + (pressed ? 1 : 0);
    for (int i = 0; i < size; ++i) {
        const int along = (high ? size - 1 - i : i) - size / 2;
        for (int k = -i; k <= i; ++k) {
            if (vertical)
                dc.SetPixel(cx + k, cy + along, ink);
            else
                dc.SetPixel(cx + along, cy + k, ink);
        }
    }
}

void ScrollBarState::Paint(HWND h, CDC& dc)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    const bool vert = Vertical(w);
    // During a drag the thumb is drawn at m_trackPos. span turns an interval along the axis into a
    // rectangle across the full thickness.
    const BarLayout l = Layout(w, m_dragging ? m_trackPos : m_pos);
    auto span = [&](int from, int to) { return vert ? CRect(0, from, l.thick, to) : CRect(from, 0, to, l.thick); };
    dc.FillSolidRect(span(l.trackStart, l.trackEnd), GetSysColor(COLOR_SCROLLBAR));
    DrawArrow(dc, span(0, l.arrow), vert, false, m_pressed == Part::ArrowLow);
    DrawArrow(dc, span(l.trackEnd, l.length), vert, true, m_pressed == Part::ArrowHigh);
    if (l.thumbLen > 0) {
        CRect thumb = span(l.thumbStart, l.thumbStart + l.thumbLen);
        dc.FillSolidRect(thumb, GetSysColor(COLOR_BTNFACE));
        dc.DrawEdge(thumb, EDGE_RAISED, BF_RECT);
    }
}

}  // namespace

}  // namespace vx

using namespace vx;

IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

void CScrollBar::RegisterClass()
{
    // Registration happens once per process. makeState gives each new bar window its own
    // ScrollBarState.
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClassInfo info;
        info.makeState = [] { return std::make_unique<ScrollBarState>(); };
        info.makeObject = [] { return new CScrollBar; };
        info.dblClicks = false;
        RegisterWindowClass(WC_SCROLLBAR, info);
    });
}

namespace {
// Dialog layouts may name the class before any bar was made in code.
const bool g_registered = (CScrollBar::RegisterClass(), true);
}  // namespace

BOOL CScrollBar::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // Registering again is harmless, since call_once runs the body only the first time.
    RegisterClass();
    return CWnd::Create(WC_SCROLLBAR, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CScrollBar::GetScrollPos() const { return static_cast<int>(::SendMessage(m_hWnd, SBM_GETPOS, 0, 0)); }

int CScrollBar::SetScrollPos(int nPos, BOOL bRedraw)
{
    return static_cast<int>(::SendMessage(m_hWnd, SBM_SETPOS, static_cast<WPARAM>(nPos), bRedraw));
}

void CScrollBar::GetScrollRange(int* lpMinPos, int* lpMaxPos) const
{
    ::SendMessage(m_hWnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(lpMinPos), reinterpret_cast<LPARAM>(lpMaxPos));
}

void CScrollBar::SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw)
{
    ::SendMessage(m_hWnd, bRedraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(nMinPos), nMaxPos);
}

// TRUE only means the message was sent; the new position is not returned.
BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw)
{
    if (!lpScrollInfo || !m_hWnd)
        return FALSE;
    ::SendMessage(m_hWnd, SBM_SETSCROLLINFO, bRedraw, reinterpret_cast<LPARAM>(lpScrollInfo));
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask) const
{
    if (!lpScrollInfo)
        return FALSE;
    // nMask replaces whatever fMask the caller set.
    lpScrollInfo->fMask = nMask;
    return static_cast<BOOL>(::SendMessage(m_hWnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpScrollInfo)));
}

// Uses the same formula as MaxPos. Returns 0 when the info cannot be read.
int CScrollBar::GetScrollLimit() const
{
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    if (!GetScrollInfo(&si, SIF_RANGE | SIF_PAGE))
        return 0;
    return std::max(si.nMin, si.nMax - std::max<int>(static_cast<int>(si.nPage), 1) + 1);
}
